#pragma once
// `tolvaran-cli find-depth`: for a user who remembers the code but not the depth, the depths
// that decode each file into something recognisable, the best first.

#include "cli/Options.h"

#include <string>

namespace tolvaran::cli {

// Checks every file before the code is asked for: reports each that cannot be read, and
// returns 1 when there is one, else 0.
int CheckSearchedFiles(const Options& options);

// Prints, per file, one line "DEPTH<TAB>kind" per candidate worth showing (with several
// files, a line naming each file before its candidates) and notes on standard error. 0 when
// every file has a recognised candidate, 1 when one has none (or cannot be read, or is empty).
// Refusal and UsageError as the other commands.
int RunFindDepth(const Options& options, const std::string& code);

// libmagic's words cut at the first comma, for a short mention: "PDF document".
std::string ShortKindWords(const std::string& words);

} // namespace tolvaran::cli
