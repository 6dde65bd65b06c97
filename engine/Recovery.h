#pragma once
// Finds the journals that in-place runs left behind (see Journal.h) and finishes what they
// began. A complete journal means that a file may be half overwritten: its run is finished by
// writing the coded content over the file again. An incomplete one means that the run ended
// before any file was touched: it is only taken away. Both programs ask here before a run
// touches a file, and the companion's `recover` does the finishing.
//
// Only journals that are regular files of this user (or of root) count: someone else's file
// that merely calls itself a journal never decides what is written into a file.

#include "engine/Journal.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvaran {

struct FoundJournal {
    std::string path;
    bool complete = false;
    std::vector<JournalPart> parts; // of a complete journal
};

// The journals in `folder`.
std::vector<FoundJournal> JournalsIn(const std::string& folder);

// The folders already read, for many files in few folders.
using JournalCache = std::map<std::string, std::vector<FoundJournal>>;

// The journals of `file`: complete ones with a part for it, incomplete ones named after it.
std::vector<FoundJournal> JournalsOf(const std::string& file, JournalCache* cache = nullptr);

// The complete journal of an interrupted run on `file`, unless a run holds the file now.
std::optional<FoundJournal> InterruptedRunOf(const std::string& file,
                                             JournalCache* cache = nullptr);

// "„archiv.bin“ wurde bei einem unterbrochenen Lauf nur zum Teil kodiert. ..." for `shown`
// (the name as the user gave it) and its journal; `how` says how to finish it.
std::string InterruptedRunMessage(const std::string& shown, const FoundJournal& journal,
                                  const std::string& how);

// "Zu Ende führen: tolvaran-cli recover archiv.bin", the name quoted for a shell where needed.
std::string RecoverCommand(const std::string& shown);

struct RecoveryStep {
    enum class Result { Finished, Untouched, Failed } result = Result::Failed;
    std::string file;
    std::string text; // German, without the name, ending without a full stop
};

// Finishes the run of a complete journal for every file it covers (found by device and inode,
// under `namedFile` or the path the journal gives), then empties and removes the journal; or
// takes an incomplete journal away. A damaged journal, a file that is missing, in use or of
// another length is left as it is, with the journal. Signals wait while files are written.
// The last step with an empty `file` speaks of the journal itself.
std::vector<RecoveryStep> FinishFromJournal(const FoundJournal& journal,
                                            const std::string& namedFile = {});

} // namespace tolvaran
