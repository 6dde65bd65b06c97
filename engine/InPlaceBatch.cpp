#include "engine/InPlaceBatch.h"

#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/Paths.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

namespace {

// Files held open at once, each with a descriptor; every group costs its own flushes, so it
// is as large as the descriptors allow, up to a bound that keeps its journal's records small.
std::size_t groupSize() {
    std::size_t size = 4096;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        size = std::min<std::size_t>(size, limit.rlim_cur > 64 ? limit.rlim_cur - 64 : 1);
    return std::max<std::size_t>(size, 1);
}

void failed(InPlaceOutcome& outcome, const EInOutError& e, bool kept, const std::string& journal) {
    outcome.state = kept ? InPlaceOutcome::State::JournalKept : InPlaceOutcome::State::Unchanged;
    outcome.code = e.code();
    outcome.message = e.what();
    if (kept)
        outcome.journal = journal;
}

// Any failure that is no input/output error (memory, a path too long for a notice) still
// belongs to one file and ends in the summary.
EInOutError asFileError(const std::exception& e) {
    if (const auto* io = dynamic_cast<const EInOutError*>(&e))
        return *io;
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return EInOutError(IoCode::FileNotOpen, EOutOfMemory().what());
    return EInOutError(IoCode::FileNotOpen, e.what());
}

std::uint64_t roomFor(const std::vector<std::string>& paths,
                      const std::vector<std::size_t>& group) {
    std::uint64_t room = 0;
    for (const std::size_t i : group) {
        struct stat st {};
        if (::stat(paths[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
            room += static_cast<std::uint64_t>(st.st_size);
    }
    return room;
}

// One journal for the group, flushed once; then the overwrites, flushed once per file system
// (or by each file when it is alone); the journal goes at the end unless a file needs it.
// Signals wait from the first overwrite until the journal is gone.
// Should a signal end the batch, it says how many files are coded already, so that a second
// run does not code them twice.
void noteCoded(const std::vector<std::string>& paths, const std::vector<InPlaceOutcome>& outcomes,
               SignalCleanup& notice) {
    std::size_t coded = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].state == InPlaceOutcome::State::Coded) {
            ++coded;
            last = i;
        }
    if (coded == 0 || paths.size() < 2)
        return;
    try {
        notice = SignalCleanup::notice(
            "Abgebrochen: " + std::to_string(coded) + " von " + std::to_string(paths.size()) +
            " Dateien sind schon kodiert, zuletzt „" + paths[last] + "“.\n");
    } catch (const EInOutError&) {
        notice =
            SignalCleanup::notice("Abgebrochen: " + std::to_string(coded) + " von " +
                                  std::to_string(paths.size()) + " Dateien sind schon kodiert.\n");
    }
}

void codeGroup(const std::vector<std::string>& paths, const std::vector<std::string>& resolved,
               const std::vector<std::size_t>& group, const JournalFiller& fill,
               std::vector<InPlaceOutcome>& outcomes, SignalCleanup& notice) {
    const std::size_t count = group.size();
    const auto outcome = [&](std::size_t i) -> InPlaceOutcome& { return outcomes[group[i]]; };
    std::unique_ptr<Journal> journal;
    try {
        journal = std::make_unique<Journal>(paths[group[0]], roomFor(paths, group), count > 1);
    } catch (const std::exception& e) {
        for (std::size_t i = 0; i < count; ++i)
            failed(outcome(i), asFileError(e), false, {});
        return;
    }
    std::vector<std::unique_ptr<InPlaceFile>> files(count); // gone before the journal
    for (std::size_t i = 0; i < count; ++i) {
        try {
            files[i] = std::make_unique<InPlaceFile>(paths[group[i]], resolved[group[i]], *journal);
            fill(*files[i]);
            files[i]->completeJournal(Durability::CallerFlushes);
        } catch (const std::exception& e) {
            if (files[i])
                files[i]->dropFromJournal();
            files[i].reset();
            failed(outcome(i), asFileError(e), false, {});
        }
    }
    if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f != nullptr; }))
        return;
    try {
        journal->complete(Durability::FlushNow);
    } catch (const std::exception& e) {
        for (std::size_t i = 0; i < count; ++i)
            if (files[i]) {
                failed(outcome(i), asFileError(e), false, {});
                files[i].reset();
            }
        return;
    }
    SignalHold hold;
    const Durability durability = count == 1 ? Durability::FlushNow : Durability::CallerFlushes;
    bool journalNeeded = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!files[i])
            continue;
        try {
            files[i]->overwriteFromJournal();
        } catch (const std::exception& e) {
            // Not begun (the file changed since it was read): unchanged; else the journal
            // holds its content.
            const bool kept = files[i]->overwriteBegun();
            failed(outcome(i), asFileError(e), kept, journal->path());
            journalNeeded = journalNeeded || kept;
            files[i].reset();
        }
    }
    int err = 0;
    if (durability == Durability::CallerFlushes) {
        std::set<dev_t> done;
        for (const auto& file : files)
            if (file && err == 0 && done.insert(file->fileDevice()).second &&
                ::syncfs(file->descriptor()) != 0)
                err = errno;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!files[i])
            continue;
        try {
            files[i]->finish(durability, err);
            outcome(i).state = InPlaceOutcome::State::Coded;
            outcome(i).warning = files[i]->attributeNote();
        } catch (const std::exception& e) {
            failed(outcome(i), asFileError(e), true, journal->path());
            journalNeeded = true;
        }
        files[i].reset();
    }
    noteCoded(paths, outcomes, notice); // before the hold ends
    if (journalNeeded) {
        journal->keep();
        return;
    }
    try {
        journal->remove();
    } catch (const EInOutError& e) {
        // Every file is coded and durable; the emptied journal is only named.
        for (std::size_t i = 0; i < count; ++i)
            if (outcome(i).state == InPlaceOutcome::State::Coded)
                outcome(i).warning +=
                    (outcome(i).warning.empty() ? "" : "; ") + std::string(e.what());
    }
}

} // namespace

std::vector<InPlaceOutcome> CodeFilesInPlace(const std::vector<std::string>& paths,
                                             const JournalFiller& fill) {
    std::vector<InPlaceOutcome> outcomes(paths.size());
    // A group lies in one folder, so that its journal is found beside each of its files.
    // Each path is resolved once: the look-up walks every folder of the path.
    std::vector<std::string> resolved(paths.size());
    std::vector<std::string> folders;
    std::map<std::string, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        resolved[i] = ResolvePath(paths[i]);
        const std::string folder = FolderOf(resolved[i].empty() ? paths[i] : resolved[i]);
        auto& members = byFolder[folder];
        if (members.empty())
            folders.push_back(folder);
        members.push_back(i);
    }
    const std::size_t size = groupSize();
    SignalCleanup notice;
    for (const std::string& folder : folders) {
        const std::vector<std::size_t>& members = byFolder[folder];
        for (std::size_t first = 0; first < members.size(); first += size) {
            const auto from = members.begin() + static_cast<std::ptrdiff_t>(first);
            const auto to = members.begin() +
                            static_cast<std::ptrdiff_t>(std::min(first + size, members.size()));
            codeGroup(paths, resolved, std::vector<std::size_t>(from, to), fill, outcomes, notice);
        }
    }
    return outcomes;
}

} // namespace tolvaran
