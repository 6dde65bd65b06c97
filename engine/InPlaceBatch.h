#pragma once
// Codes many files in place with few flushes. Each file on its own needs two (its journal,
// then its overwrite); a batch writes the coded content of a group of files into one journal,
// one after the other, flushes it once, overwrites the files, flushes their file systems once,
// and then removes the journal (one removal: freeing a file's blocks costs as much as a
// flush on some disks). The promise of InPlaceFile holds for every file: at any moment each
// file holds either its old content, or the journal its complete coded content at the place
// that the message names.
//
// The order of writes and flushes and every state a crash can leave: docs/IN-PLACE.md.

#include "engine/BatchRecord.h"
#include "engine/InPlaceFile.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvaran {

struct InPlaceOutcome {
    enum class State {
        Coded,       // the file holds the coded content
        Unchanged,   // the file is as it was; `code` says why
        JournalKept, // the overwrite failed: the coded content lies in `journal`
    } state = State::Unchanged;
    int code = 0;
    int systemError = 0; // the system's error number behind `code`, 0 if none
    std::string message; // the error's text (naming the journal if one is kept)
    std::string journal;
    std::string warning; // coded, but something is left to say (a journal not removed)
};

// Writes the whole coded content of one file into its journal (reading the file through its
// descriptor). An exception leaves that file unchanged.
using JournalFiller = std::function<void(InPlaceFile&)>;

// One outcome per file, in order; the files are held since they were checked (see HeldFile).
// The files of one folder form groups with one journal each; a group of one file flushes the
// file itself (no flush of the whole file system). Any failure of a file, of whatever kind,
// becomes its outcome. With `records`, the files are noted in the batch's lists (BatchRecord.h):
// as about to be coded before a group's first overwrite, as coded before its journal goes.
std::vector<InPlaceOutcome> CodeFilesInPlace(std::vector<HeldFile> files, BatchRecords* records,
                                             const JournalFiller& fill);
inline std::vector<InPlaceOutcome> CodeFilesInPlace(std::vector<HeldFile> files,
                                                    const JournalFiller& fill) {
    return CodeFilesInPlace(std::move(files), nullptr, fill);
}

} // namespace tolvaran
