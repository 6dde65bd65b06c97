#pragma once
// Finds the journals that in-place runs left behind (see Journal.h) and finishes what they
// began. A complete journal means that a file may be half overwritten: its run is finished by
// writing the coded content over the file again, once that content matches its checksum. A
// journal that is empty, has no valid end or fails its checksum proves nothing (Journal.h):
// it is damaged, kept and named, and its files are refused. Both programs ask here before a
// run touches a file, and the companion's `recover` does the finishing.
//
// Journals are found by their exact names only (beside the file, in the cache folder, in the
// temporary folder; see Journal.h), and trusted only as TrustedFile.h says: someone else's
// file that merely calls itself a journal never decides what is written into a file. A
// journal speaks only for its own files: one beside a file for files of that folder, one
// elsewhere for exactly the file its name gives.
//
// The order of writes and flushes and every state a crash can leave: docs/IN-PLACE.md.

#include "engine/Journal.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tolvaran {

struct FoundJournal {
    enum class State {
        Complete,  // may be written over its files (`parts`)
        Damaged,   // empty, no valid end, content failing its checksum, or contradicting
                   // itself: proves nothing about its files, kept
        Untrusted, // not a journal of ours (TrustedFile.h): never read, written or removed
        Locked,    // another run is at work with it
    } state = State::Damaged;
    std::string path;
    std::string problem;            // without the journal's name: why it is damaged or untrusted
    std::vector<JournalFile> files; // the header's
    std::vector<JournalPart> parts; // of a complete journal
};

// How a message shows a file's name, without the quotation marks around it.
using ShowName = std::function<std::string(const std::string&)>;
std::string NameAsIs(const std::string& name);

// The journals in `folder`, for a list: every name that ends in ".tolvaran-journal".
std::vector<FoundJournal> JournalsIn(const std::string& folder);

// The folders already read, for many files in few folders.
using JournalCache = std::map<std::string, std::vector<FoundJournal>>;

// The journals of `file`: under its exact names, and its folder's journals of many files
// that name it.
std::vector<FoundJournal> JournalsOf(const std::string& file, JournalCache* cache = nullptr);
// The same for a file already held: `real` is its path with the links resolved, `st` the fstat
// of its descriptor; neither is asked of the system again. `names`, when given, answers which
// names the cache and temporary folders hold, for many files at once.
std::vector<FoundJournal> JournalsOf(const std::string& real, const struct stat& st,
                                     JournalCache* cache, FolderNames* names = nullptr);

// The first journal of `file` that keeps a run from it: a complete one (an interrupted run),
// a damaged (also an empty one), untrusted or locked one.
std::optional<FoundJournal> JournalInTheWay(const std::string& file, JournalCache* cache = nullptr);
std::optional<FoundJournal> JournalInTheWay(const std::string& real, const struct stat& st,
                                            JournalCache* cache, FolderNames* names = nullptr);

// Why no run may touch `shown` (the name as the user gave it) while `journal` lies there;
// for a complete journal, "„archiv.bin“ wurde bei einem unterbrochenen Lauf nur zum Teil
// kodiert. ..." and `how` says how to finish it; otherwise what the user can do.
std::string InterruptedRunMessage(const std::string& shown, const FoundJournal& journal,
                                  const std::string& how, const ShowName& show = NameAsIs);

// "Zu Ende führen: tolvaran-cli recover archiv.bin", the name one word for a shell that no
// control character reaches raw (ShellWord), whatever `show` does elsewhere.
std::string RecoverCommand(const std::string& file, const ShowName& show = NameAsIs);
// The name as a word for a shell, as RecoverCommand puts it.
std::string ShellArgument(const std::string& file, const ShowName& show = NameAsIs);

// Said of a file (its name shown before it) that another program holds locked, when finishing
// its interrupted run would write it: what is held, that nothing was changed, and what to do.
std::string HeldByAnotherProgram();

struct RecoveryStep {
    enum class Result { Finished, Untouched, Failed } result = Result::Failed;
    std::string file;
    std::string text; // the user's language, without the name, ending without a full stop
};

// Finishes the run of a complete journal for `namedFile` only, after the record's device,
// inode and size match the file as it is now and its content matches its checksum; the
// journal's other files are named, never written, and the journal goes once every file holds
// its content. A damaged, untrusted or locked one stays, and so does every file. Signals wait while
// the file is written. Steps with an empty `file` speak of the journal itself.
std::vector<RecoveryStep> FinishFromJournal(const FoundJournal& journal,
                                            const std::string& namedFile,
                                            const ShowName& show = NameAsIs);

} // namespace tolvaran
