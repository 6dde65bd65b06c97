#pragma once
// Paths as the user sees them in labels and captions.

#include <string>
#include <string_view>

namespace tolvaran {

// The last part of a path: what follows its last '/', the whole path when it has none.
std::string_view NameOf(std::string_view path);

// The folder of a path: what comes before its last '/'; "/" for a file in the root folder and
// "." for a bare name.
std::string FolderOf(std::string_view path);

// The file name part of a path for display: what follows its last '/' (the whole path when it
// has none; a backslash or a colon is an ordinary character here) in UTF-8 (DisplayText), at
// most its first 255 characters; a name with control characters (a newline, an escape) is
// quoted as TerminalSafeName quotes it, 'a'$'\n''b.txt'.
std::string FileNameDisplay(std::string_view path);

// The folder of the README.md that a program at `program` (its full path) names: for
// PREFIX/bin/program, PREFIX/share/doc/tolvaran when the README is there, its links resolved
// (a build folder holds a link to the source tree's README.md there); else `installed`.
std::string GuideFolder(const std::string& program, const std::string& installed);

// Whether two path strings name the same file for a run: the exact same bytes. Other paths to
// one file count as two; the file routines' sharing lock keeps them apart.
bool SameFile(std::string_view a, std::string_view b);

} // namespace tolvaran
