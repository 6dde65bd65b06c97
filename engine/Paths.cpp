#include "engine/Paths.h"

#include "engine/Cp1252.h"

#include <cstddef>

namespace tolvaran {

namespace {

constexpr std::size_t kMaxNameCharacters = 255;

// Byte length of the first `count` UTF-8 characters of valid UTF-8 text.
std::size_t utf8Prefix(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
            ++pos;
    }
    return pos;
}

std::string_view afterLastSlash(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string FileNamePart(std::string_view path) {
    const std::string_view name = afterLastSlash(path);
    const std::size_t keep =
        IsValidUtf8(name) ? utf8Prefix(name, kMaxNameCharacters) : kMaxNameCharacters;
    return std::string(name.substr(0, keep));
}

std::string FileNameDisplay(std::string_view path) {
    // Decided on the whole name, so that cutting it cannot change how it is read.
    const bool utf8 = IsValidUtf8(afterLastSlash(path));
    std::string name = FileNamePart(path);
    return utf8 ? name : Cp1252ToUtf8(name);
}

bool SameFile(std::string_view a, std::string_view b) {
    return a == b;
}

} // namespace tolvaran
