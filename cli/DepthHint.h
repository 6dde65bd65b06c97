#pragma once
// A hint when a decryption looks like the wrong depth: the beginning of a source decoded with
// the chosen depth shows no known kind, while another depth gives one. The coding itself is
// never changed by it.

#include "cli/Options.h"

#include <string>

namespace tolvaran::cli {

// Reads the beginning of each named source (a regular file, not "-", long enough to judge),
// and for each where another depth gives a recognised kind says so on standard error. Before an
// in-place decryption with such a hint, on a terminal, asks whether to go on: false when the user
// declines (nothing is touched then). Ranks the other depths only for a source whose chosen
// depth shows nothing known.
bool HintAtOtherDepth(const Options& options, const std::string& code);

} // namespace tolvaran::cli
