#pragma once
// The window's side of an interrupted in-place run: a file that such a run left half-coded is
// named in a message box as soon as it becomes the source or the target, with the offer to
// finish the run from its journal; no run touches it until that is done. A large file's run
// (see engine/HotZone.h) is finished only with its code and depth: "Ja" asks for them.

#include <cstdint>
#include <functional>
#include <string>

namespace tolvaran {

// Shows the code dialog of the direction (true: encrypt) for finishing the hot zone's run of
// the file; its OK then calls FinishZoneRun.
using AskCodeToFinish = std::function<void(const std::string& path, bool encrypt)>;

// Asks about `path` when a journal or a hot zone's record says it is half-coded (Ja finishes
// the run, or for a hot zone asks for the code through `askCode`; Nein leaves the file). True
// when nothing of the kind is left: the file may be used.
bool OfferToFinishInterruptedRun(const std::string& path, const AskCodeToFinish& askCode = {});

// Finishes the hot zone's run of `path` with the code (Windows-1252 bytes) and depth the user
// gave, and shows how it ended.
void FinishZoneRun(const std::string& path, const std::string& code, std::int32_t depth);

} // namespace tolvaran
