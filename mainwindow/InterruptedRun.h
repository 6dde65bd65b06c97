#pragma once
// The window's side of an interrupted in-place run: a file that such a run left half-coded is
// named in a message box as soon as it becomes the source or the target, with the offer to
// finish the run from its journal; no run touches it until that is done. A journal that is
// damaged, not ours, or in use by another run is named with what the user can do. A large
// file's run (see engine/HotZone.h) is finished only with its code and depth: "Ja" asks for
// them.

#include <cstdint>
#include <functional>
#include <string>

namespace tolvaran {

enum class InterruptedRun {
    None,      // no journal or hot zone's record keeps a run from the file
    Finished,  // the run was finished now: the file holds its coded content
    Refused,   // the file stays as it is until the user has resolved its journal or record
    CodeAsked, // the code dialog of a hot zone's run is open: its OK finishes the run
};

// Shows the code dialog of the direction (true: encrypt) for finishing the hot zone's run of
// the file; its OK then calls FinishZoneRun.
using AskCodeToFinish = std::function<void(const std::string& path, bool encrypt)>;

// Asks about `path` when a journal or a hot zone's record says it is half-coded (Ja finishes
// the run, or for a hot zone asks for the code through `askCode`; Nein leaves the file), and
// names any other journal or record that keeps a run from it.
InterruptedRun OfferToFinishInterruptedRun(const std::string& path,
                                           const AskCodeToFinish& askCode = {});

// Finishes the hot zone's run of `path` with the code (Windows-1252 bytes) and depth the user
// gave, and shows how it ended. True when the run still waits for its code and depth (those
// given did not fit, and nothing was written): they may be corrected and given again.
bool FinishZoneRun(const std::string& path, const std::string& code, std::int32_t depth);

// True unless an interrupted batch coded `path` in this direction already and the user does
// not want it coded a second time.
bool ConfirmCodingAgain(const std::string& path, bool encrypt);

} // namespace tolvaran
