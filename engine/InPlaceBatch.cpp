#include "engine/InPlaceBatch.h"

#include "engine/Errors.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace tolvaran {

namespace {

// Files held open at once: each takes a descriptor and a signal slot.
std::size_t groupSize() {
    std::size_t size = kSignalCleanupSlots - 16;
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

// One journal for the group, flushed once; then the overwrites, flushed once per file system
// (or by each file when it is alone); the journal goes at the end unless a file needs it.
void codeGroup(const std::vector<std::string>& paths, std::size_t first, std::size_t count,
               const JournalFiller& fill, std::vector<InPlaceOutcome>& outcomes) {
    std::unique_ptr<Journal> journal;
    try {
        journal = std::make_unique<Journal>(paths[first]);
    } catch (const EInOutError& e) {
        for (std::size_t i = 0; i < count; ++i)
            failed(outcomes[first + i], e, false, {});
        return;
    }
    std::vector<std::unique_ptr<InPlaceFile>> files(count); // gone before the journal
    for (std::size_t i = 0; i < count; ++i) {
        try {
            files[i] = std::make_unique<InPlaceFile>(paths[first + i], *journal);
            fill(*files[i]);
            files[i]->completeJournal(Durability::CallerFlushes);
        } catch (const EInOutError& e) {
            if (files[i])
                files[i]->dropFromJournal();
            files[i].reset();
            failed(outcomes[first + i], e, false, {});
        }
    }
    try {
        journal->complete(Durability::FlushNow);
    } catch (const EInOutError& e) {
        for (std::size_t i = 0; i < count; ++i)
            if (files[i]) {
                failed(outcomes[first + i], e, false, {});
                files[i].reset();
            }
        return;
    }
    const Durability durability = count == 1 ? Durability::FlushNow : Durability::CallerFlushes;
    for (std::size_t i = 0; i < count; ++i) {
        if (!files[i])
            continue;
        try {
            files[i]->overwriteFromJournal();
        } catch (const EInOutError& e) {
            failed(outcomes[first + i], e, true, journal->path());
            files[i].reset(); // the journal stays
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
            outcomes[first + i].state = InPlaceOutcome::State::Coded;
        } catch (const EInOutError& e) {
            failed(outcomes[first + i], e, true, journal->path());
        }
        files[i].reset();
    }
}

} // namespace

std::vector<InPlaceOutcome> CodeFilesInPlace(const std::vector<std::string>& paths,
                                             const JournalFiller& fill) {
    std::vector<InPlaceOutcome> outcomes(paths.size());
    const std::size_t group = groupSize();
    for (std::size_t first = 0; first < paths.size(); first += group)
        codeGroup(paths, first, std::min(group, paths.size() - first), fill, outcomes);
    return outcomes;
}

} // namespace tolvaran
