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

// Files held open at once: each takes two descriptors and a signal slot.
std::size_t groupSize() {
    std::size_t size = kSignalCleanupSlots - 16;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        size = std::min<std::size_t>(size, (limit.rlim_cur > 64 ? limit.rlim_cur - 64 : 2) / 2);
    return std::max<std::size_t>(size, 1);
}

void failed(InPlaceOutcome& outcome, const EInOutError& e, bool kept, const std::string& journal) {
    outcome.state = kept ? InPlaceOutcome::State::JournalKept : InPlaceOutcome::State::Unchanged;
    outcome.code = e.code();
    outcome.message = e.what();
    if (kept)
        outcome.journal = journal;
}

// One flush per file system that holds one of `files`; 0 or the first failure's errno.
template <class DeviceOf, class FdOf>
int syncFileSystems(const std::vector<std::unique_ptr<InPlaceFile>>& files, DeviceOf device,
                    FdOf fd) {
    std::set<dev_t> done;
    for (const auto& file : files)
        if (file && done.insert(device(*file)).second && ::syncfs(fd(*file)) != 0)
            return errno;
    return 0;
}

void codeGroup(const std::vector<std::string>& paths, std::size_t first, std::size_t count,
               const JournalFiller& fill, Durability durability,
               std::vector<InPlaceOutcome>& outcomes) {
    std::vector<std::unique_ptr<InPlaceFile>> files(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            files[i] = std::make_unique<InPlaceFile>(paths[first + i]);
            fill(*files[i]);
            files[i]->completeJournal(durability);
        } catch (const EInOutError& e) {
            files[i].reset(); // its journal goes
            failed(outcomes[first + i], e, false, {});
        }
    }
    if (durability == Durability::CallerFlushes) {
        const int err = syncFileSystems(
            files, [](const InPlaceFile& f) { return f.journalDevice(); },
            [](const InPlaceFile& f) { return f.journalDescriptor(); });
        if (err != 0)
            for (std::size_t i = 0; i < count; ++i)
                if (files[i]) {
                    failed(outcomes[first + i],
                           EInOutError(IoErrorCodeFromErrno(err, files[i]->journal())), false, {});
                    files[i].reset();
                }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!files[i])
            continue;
        try {
            files[i]->overwriteFromJournal();
            if (durability == Durability::FlushNow) {
                files[i]->finish(durability);
                outcomes[first + i].state = InPlaceOutcome::State::Coded;
                files[i].reset();
            }
        } catch (const EInOutError& e) {
            failed(outcomes[first + i], e, true, files[i]->journal());
            files[i].reset(); // the journal stays
        }
    }
    if (durability == Durability::FlushNow)
        return;
    const int err = syncFileSystems(
        files, [](const InPlaceFile& f) { return f.fileDevice(); },
        [](const InPlaceFile& f) { return f.descriptor(); });
    for (std::size_t i = 0; i < count; ++i) {
        if (!files[i])
            continue;
        try {
            files[i]->finish(Durability::CallerFlushes, err);
            outcomes[first + i].state = InPlaceOutcome::State::Coded;
        } catch (const EInOutError& e) {
            failed(outcomes[first + i], e, true, files[i]->journal());
        }
        files[i].reset();
    }
}

} // namespace

std::vector<InPlaceOutcome> CodeFilesInPlace(const std::vector<std::string>& paths,
                                             const JournalFiller& fill) {
    std::vector<InPlaceOutcome> outcomes(paths.size());
    const Durability durability =
        paths.size() == 1 ? Durability::FlushNow : Durability::CallerFlushes;
    const std::size_t group = groupSize();
    for (std::size_t first = 0; first < paths.size(); first += group)
        codeGroup(paths, first, std::min(group, paths.size() - first), fill, durability, outcomes);
    return outcomes;
}

} // namespace tolvaran
