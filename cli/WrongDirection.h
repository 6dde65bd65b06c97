#pragma once
// Coded files carry no header, so nothing stops a user from decrypting a file that was never
// encrypted, or encrypting one a second time; both scramble it without a word. The kind of
// file tells most such mistakes: a file of a known kind whose decryption is none was plain, a
// file of no known kind whose decryption is one was coded.

#include "cli/Options.h"

#include <string>

namespace tolvaran::cli {

// Unless --force is given, looks at the beginning of each named source (a regular file long
// enough to judge, not "-") and throws Refusal naming every one that looks coded in the wrong
// direction, before anything is written. Without libmagic nothing is refused.
void RefuseWrongDirection(const Options& options, const std::string& code);

} // namespace tolvaran::cli
