#include "engine/Paths.h"

#include "engine/Cp1252.h"
#include "engine/ShellWords.h"
#include "engine/Utf8.h"

#include <climits>
#include <cstddef>
#include <cstdlib>

namespace tolvaran {

namespace {

constexpr std::size_t kMaxNameCharacters = 255;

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

std::string FileNameDisplay(std::string_view path) {
    // Read whole and cut after, so that cutting it cannot change how it is read; a
    // Windows-1252 name has one character per byte either way.
    const std::string name = DisplayText(NameOf(path));
    // A newline or an escape in a name would break a label into lines or put a control glyph
    // into a caption: such a name is quoted as the companion quotes it on a terminal.
    return TerminalSafeName(name.substr(0, Utf8PrefixLength(name, kMaxNameCharacters)));
}

std::string GuideFolder(const std::string& program, const std::string& installed) {
    const std::string prefix = FolderOf(FolderOf(program));
    const std::string readme = (prefix == "/" ? "" : prefix) + "/share/doc/tolvaran/README.md";
    char resolved[PATH_MAX];
    if (::realpath(readme.c_str(), resolved) == nullptr)
        return installed;
    return FolderOf(resolved);
}

bool SameFile(std::string_view a, std::string_view b) {
    return a == b;
}

} // namespace tolvaran
