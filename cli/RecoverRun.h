#pragma once
// Interrupted in-place runs, seen from the companion: no run touches a file whose journal says
// it may be half-coded, and `recover` finishes such runs or lists the journals it knows.

#include "engine/InPlaceFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvaran::cli {

// Names each of `files` (standard streams and missing files aside) that an interrupted run
// left half-coded, with its journal and the command that finishes it; 1 when there was one.
// `held`, when given, holds one file per name (an in-place run): their resolved paths and
// descriptors answer what would otherwise be asked of each name again.
int RefuseInterrupted(const std::vector<std::string>& files,
                      const std::vector<HeldFile>& held = {});

// Names each of `files` (coded into themselves, or sources) that an interrupted batch already
// coded in the direction `encrypt` says; without `again`, 1 when there was one (no file is
// coded then).
int RefuseCodedBefore(const std::vector<std::string>& files, bool encrypt, bool again);

// How a large file's run, which needs them, gets its code and its depth: each is called only
// when a file needs it, the code first.
struct RecoveryCode {
    std::function<std::string()> ask;
    std::function<std::int32_t()> depth;
};

// `recover DATEI...`: finishes each file's interrupted run and clears what an interrupted
// batch noted about it (a folder among them lists its journals and hot-zone records); without
// arguments, lists the journals and the records of large files' runs in the current folder, the
// cache folder and the temporary folder, and the notes of interrupted batches, writing nothing.
// 0 when everything went through, 1 otherwise.
int Recover(const std::vector<std::string>& arguments, const RecoveryCode& code);

} // namespace tolvaran::cli
