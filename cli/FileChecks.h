#pragma once
// The whole list of files checked before the code is asked for and before the first file is
// coded, so that a mistyped name costs no code entry and a batch does not stop half-way for
// a reason that was known from the start.

#include "cli/Options.h"
#include "engine/InPlaceFile.h"

#include <vector>

namespace tolvaran::cli {

// Reports every problem on standard error and returns the exit status to end with: 0 when
// all passed, 2 for a refused choice of files (one file twice, the code file in the list,
// source and target the same file, coded data to a terminal), else 1 for a file that cannot
// be used (missing, not a regular file, not readable, read-only where it is written, no folder
// for the target). Read-only is the engine's rule: no write bit at all counts, also for root.
// In place, each file is opened here, once, and the checks are made on what is open: `held`
// gets one file per name, in order, when all passed.
int CheckFiles(const Options& options, std::vector<HeldFile>& held);

} // namespace tolvaran::cli
