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

} // namespace

std::string_view NameOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string FileNamePart(std::string_view path) {
    const std::string_view name = NameOf(path);
    const std::size_t keep =
        IsValidUtf8(name) ? utf8Prefix(name, kMaxNameCharacters) : kMaxNameCharacters;
    return std::string(name.substr(0, keep));
}

std::string FileNameDisplay(std::string_view path) {
    // Read whole and cut after, so that cutting it cannot change how it is read; a
    // Windows-1252 name has one character per byte either way.
    const std::string name = DisplayText(NameOf(path));
    return name.substr(0, utf8Prefix(name, kMaxNameCharacters));
}

bool SameFile(std::string_view a, std::string_view b) {
    return a == b;
}

} // namespace tolvaran
