#pragma once
// The window's side of an interrupted in-place run: a file that such a run left half-coded is
// named in a message box as soon as it becomes the source or the target, with the offer to
// finish the run from its journal; no run touches it until that is done.

#include <string>

namespace tolvaran {

// Asks about `path` when a journal says it is half-coded (Ja finishes the run, Nein leaves
// the file). True when no such journal is left: the file may be used.
bool OfferToFinishInterruptedRun(const std::string& path);

} // namespace tolvaran
