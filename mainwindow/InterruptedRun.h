#pragma once
// The window's side of an interrupted in-place run: a file that such a run left half-coded is
// named in a message box as soon as it becomes the source or the target, with the offer to
// finish the run from its journal; no run touches it until that is done. A journal that is
// damaged, not ours, or in use by another run is named with what the user can do.

#include <string>

namespace tolvaran {

enum class InterruptedRun {
    None,     // no journal keeps a run from the file
    Finished, // the run was finished now: the file holds its coded content
    Refused,  // the file stays as it is until the user has resolved its journal
};

// Asks about `path` when a journal says it is half-coded (Ja finishes the run, Nein leaves
// the file), and names any other journal that keeps a run from it.
InterruptedRun OfferToFinishInterruptedRun(const std::string& path);

// True unless an interrupted batch coded `path` in this direction already and the user does
// not want it coded a second time.
bool ConfirmCodingAgain(const std::string& path, bool encrypt);

} // namespace tolvaran
