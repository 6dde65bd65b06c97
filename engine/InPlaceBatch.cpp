#include "engine/InPlaceBatch.h"

#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileSystem.h"
#include "engine/Paths.h"
#include "engine/Translate.h"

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
std::size_t GroupSize() {
    std::size_t size = 4096;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        size = std::min<std::size_t>(size, limit.rlim_cur > 64 ? limit.rlim_cur - 64 : 1);
    return std::max<std::size_t>(size, 1);
}

// A group's journal needs room for all of its files at once: large files go in groups of
// their own rather than into one journal the size of the whole folder.
constexpr std::uint64_t kGroupBytes = std::uint64_t{64} << 20;

std::uint64_t SizeOf(const HeldFile& file) {
    struct stat st {};
    if (::fstat(file.fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    return 0;
}

void Failed(InPlaceOutcome& outcome, const EInOutError& e, bool kept, const std::string& journal) {
    outcome.state = kept ? InPlaceOutcome::State::JournalKept : InPlaceOutcome::State::Unchanged;
    outcome.code = e.code();
    outcome.systemError = e.systemError();
    outcome.message = e.what();
    if (kept)
        outcome.journal = journal;
}

// Any failure that is no input/output error (memory, a path too long for a notice) still
// belongs to one file and ends in the summary.
EInOutError AsFileError(const std::exception& e) {
    if (const auto* io = dynamic_cast<const EInOutError*>(&e))
        return *io;
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return EInOutError(IoCode::FileNotOpen, EOutOfMemory().what());
    return EInOutError(IoCode::FileNotOpen, e.what());
}

// Should a signal end the batch, it says how many files are coded already, so that a second
// run does not code them twice.
void NoteCoded(const std::vector<std::string>& paths, const std::vector<InPlaceOutcome>& outcomes,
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
            Filled(Tr("Abgebrochen: %1 von %2 Dateien sind schon kodiert, zuletzt „%3“."),
                   {std::to_string(coded), std::to_string(paths.size()), paths[last]}) +
            "\n");
    } catch (const EInOutError&) {
        notice =
            SignalCleanup::notice(Filled(Tr("Abgebrochen: %1 von %2 Dateien sind schon kodiert."),
                                         {std::to_string(coded), std::to_string(paths.size())}) +
                                  "\n");
    }
}

// One group of files in one folder: one journal, flushed once; then the overwrites, flushed
// once per file system (or by the file itself when it is alone); the journal goes at the end
// unless a file needs it. Signals wait from the first overwrite until the journal is gone.
class GroupRun {
  public:
    GroupRun(std::vector<HeldFile>& held, const std::vector<std::string>& paths,
             const std::vector<std::size_t>& group, std::vector<InPlaceOutcome>& outcomes)
        : m_held(held), m_paths(paths), m_group(group), m_outcomes(outcomes),
          m_files(group.size()) {}

    enum class Journaled { Ready, NoneLeft, Split };

    // The journal with every file's coded content, complete and durable; NoneLeft when no file
    // is left to overwrite (each failure is in its outcome), Split when the files cannot share
    // a journal and must go one by one. room: the group's bytes.
    // `starting` hears the files' states before the journal is made: a complete journal lets
    // recover write them.
    Journaled writeJournal(const JournalFiller& fill, std::uint64_t room,
                           const std::function<void(const std::vector<JournalFile>&)>& starting) {
        // Every file is opened first: the journal's header names them all before it holds
        // anything of them.
        std::vector<JournalFile> states;
        std::size_t first = m_group.size();
        for (std::size_t i = 0; i < m_group.size(); ++i) {
            try {
                m_files[i] = std::make_unique<InPlaceFile>(std::move(m_held[m_group[i]]));
                states.push_back(m_files[i]->startState());
                first = std::min(first, i);
            } catch (const std::exception& e) {
                m_files[i].reset();
                Failed(outcome(i), AsFileError(e), false, {});
            }
        }
        if (states.empty())
            return Journaled::NoneLeft;
        starting(states);
        try {
            m_journal = std::make_unique<Journal>(m_paths[m_group[first]], room, states);
        } catch (const std::exception& e) {
            if (states.size() > 1) {
                // Only beside its files may a journal speak for many: elsewhere each file
                // gets its own. Each file goes back to be held for its own run.
                for (std::size_t i = 0; i < m_group.size(); ++i)
                    if (m_files[i]) {
                        m_held[m_group[i]] = m_files[i]->release();
                        m_files[i].reset();
                    }
                return Journaled::Split;
            }
            failRemaining(e, false);
            return Journaled::NoneLeft;
        }
        for (std::size_t i = 0; i < m_group.size(); ++i) {
            if (!m_files[i])
                continue;
            try {
                m_files[i]->joinJournal(*m_journal);
                fill(*m_files[i]);
                m_files[i]->completeJournal(Durability::CallerFlushes);
            } catch (const std::exception& e) {
                m_files[i]->dropFromJournal();
                m_files[i].reset();
                Failed(outcome(i), AsFileError(e), false, {});
            }
        }
        if (std::none_of(m_files.begin(), m_files.end(),
                         [](const auto& f) { return f != nullptr; }))
            return Journaled::NoneLeft;
        try {
            m_journal->complete();
        } catch (const std::exception& e) {
            failRemaining(e, false);
            return Journaled::NoneLeft;
        }
        return Journaled::Ready;
    }

    // Overwrites every file from the journal and makes it durable; each file's outcome says
    // how it ended.
    void overwrite() {
        for (std::size_t i = 0; i < m_group.size(); ++i) {
            if (!m_files[i])
                continue;
            try {
                m_files[i]->overwriteFromJournal();
            } catch (const std::exception& e) {
                // Not begun (the file changed since it was read): unchanged; else the journal
                // holds its content.
                const bool kept = m_files[i]->overwriteBegun();
                Failed(outcome(i), AsFileError(e), kept, m_journal->path());
                m_journalNeeded = m_journalNeeded || kept;
                m_files[i].reset();
            }
        }
        // A file alone, or on a file system that a syncfs does not reach, flushes itself.
        std::vector<Durability> durability(m_group.size(), Durability::FlushNow);
        for (std::size_t i = 0; i < m_group.size(); ++i)
            if (m_files[i] && m_group.size() > 1 && flushesWhole(*m_files[i]))
                durability[i] = Durability::CallerFlushes;
        const int err = flushFileSystems(durability);
        for (std::size_t i = 0; i < m_group.size(); ++i) {
            if (!m_files[i])
                continue;
            try {
                m_files[i]->finish(durability[i],
                                   durability[i] == Durability::CallerFlushes ? err : 0);
                outcome(i).state = InPlaceOutcome::State::Coded;
                outcome(i).warning = m_files[i]->attributeNote();
                if (const auto& done = m_files[i]->finishedState())
                    if (auto coded = CodedFileOf(m_files[i]->descriptor(), done->path))
                        m_coded.push_back(std::move(*coded));
            } catch (const std::exception& e) {
                Failed(outcome(i), AsFileError(e), true, m_journal->path());
                m_journalNeeded = true;
            }
            m_files[i].reset();
        }
    }

    // Removes the journal unless a file still needs it; `noted`: the batch's list names its
    // coded files (or the batch keeps none), else the journal stays for recover to note them.
    void endJournal(bool noted) {
        if (!noted)
            for (std::size_t i = 0; i < m_group.size(); ++i)
                if (outcome(i).state == InPlaceOutcome::State::Coded)
                    outcome(i).warning +=
                        (outcome(i).warning.empty() ? "" : "; ") +
                        Filled(Tr("der Vermerk des Laufs ließ sich nicht schreiben; das Journal "
                                  "„%1“ bleibt"),
                               m_journal->path());
        if (m_journalNeeded || !noted) {
            m_journal->keep();
            return;
        }
        try {
            m_journal->remove();
        } catch (const EInOutError& e) {
            // Every file is coded and durable; the emptied journal is only named.
            for (std::size_t i = 0; i < m_group.size(); ++i)
                if (outcome(i).state == InPlaceOutcome::State::Coded)
                    outcome(i).warning +=
                        (outcome(i).warning.empty() ? "" : "; ") + std::string(e.what());
        }
    }

    // The files coded and durable, as they are now.
    const std::vector<CodedFile>& coded() const { return m_coded; }

  private:
    InPlaceOutcome& outcome(std::size_t i) { return m_outcomes[m_group[i]]; }

    void failRemaining(const std::exception& e, bool kept) {
        for (std::size_t i = 0; i < m_group.size(); ++i)
            if (m_files[i]) {
                Failed(outcome(i), AsFileError(e), kept, {});
                m_files[i].reset();
            }
    }

    bool flushesWhole(const InPlaceFile& file) {
        const auto [it, fresh] = m_flushesWhole.try_emplace(file.fileDevice(), false);
        if (fresh)
            it->second = AbilitiesOf(file.descriptor()).flushesWhole;
        return it->second;
    }

    // One syncfs per file system of the overwritten files that the caller flushes; the first
    // error, or 0.
    int flushFileSystems(const std::vector<Durability>& durability) const {
        std::set<dev_t> done;
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            const auto& file = m_files[i];
            if (file && durability[i] == Durability::CallerFlushes &&
                done.insert(file->fileDevice()).second && ::syncfs(file->descriptor()) != 0)
                return errno;
        }
        return 0;
    }

    std::vector<HeldFile>& m_held; // each file is taken from here by its InPlaceFile
    const std::vector<std::string>& m_paths;
    const std::vector<std::size_t>& m_group;
    std::vector<InPlaceOutcome>& m_outcomes;
    std::unique_ptr<Journal> m_journal;                // declared first: gone after the files
    std::vector<std::unique_ptr<InPlaceFile>> m_files; // gone before the journal
    bool m_journalNeeded = false;
    std::vector<CodedFile> m_coded;
    std::map<dev_t, bool> m_flushesWhole; // by device: what AbilitiesOf said
};

struct BatchState {
    std::vector<HeldFile>& held;
    std::vector<InPlaceOutcome>& outcomes;
    SignalCleanup notice;
    BatchRecords& records;
};

void CodeGroup(const std::vector<std::string>& paths, const std::vector<std::string>& resolved,
               const std::vector<std::size_t>& group, std::uint64_t bytes,
               const JournalFiller& fill, BatchState& batch) {
    std::vector<InPlaceOutcome>& outcomes = batch.outcomes;
    GroupRun run(batch.held, paths, group, outcomes);
    const std::string folder =
        FolderOf(resolved[group[0]].empty() ? paths[group[0]] : resolved[group[0]]);
    // Before the journal can let recover write a file: whatever recover finishes of these
    // files is then noted where the rerun looks.
    const GroupRun::Journaled journaled =
        run.writeJournal(fill, bytes, [&](const std::vector<JournalFile>& states) {
            batch.records.expect(folder, states);
        });
    if (journaled == GroupRun::Journaled::Split) {
        for (const std::size_t i : group)
            if (batch.held[i].fd.get() >= 0) // the others failed, as their outcomes say
                CodeGroup(paths, resolved, {i}, SizeOf(batch.held[i]), fill, batch);
        return;
    }
    if (journaled != GroupRun::Journaled::Ready)
        return;
    SignalHold hold;
    run.overwrite();
    NoteCoded(paths, outcomes, batch.notice); // before the hold ends
    // Before the journal goes: a kill from here on leaves the list naming these files.
    run.endJournal(batch.records.add(folder, run.coded()));
}

} // namespace

std::vector<InPlaceOutcome> CodeFilesInPlace(std::vector<HeldFile> files, BatchRecords* records,
                                             const JournalFiller& fill) {
    std::vector<InPlaceOutcome> outcomes(files.size());
    // A group lies in one folder, so that its journal is found beside each of its files; the
    // folder is the one of the path as it was resolved when the file was taken hold of.
    std::vector<std::string> paths;
    std::vector<std::string> resolved;
    std::vector<std::string> folders;
    std::map<std::string, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < files.size(); ++i) {
        paths.push_back(files[i].path);
        resolved.push_back(files[i].resolved);
        const std::string folder = FolderOf(resolved[i].empty() ? paths[i] : resolved[i]);
        auto& members = byFolder[folder];
        if (members.empty())
            folders.push_back(folder);
        members.push_back(i);
    }
    const std::size_t size = GroupSize();
    BatchRecords none(BatchDirection::None);
    BatchState batch{files, outcomes, {}, records ? *records : none};
    for (const std::string& folder : folders) {
        std::vector<std::size_t> group;
        std::uint64_t bytes = 0;
        for (const std::size_t i : byFolder[folder]) {
            const std::uint64_t fileBytes = SizeOf(files[i]);
            if (!group.empty() && (group.size() == size || bytes + fileBytes > kGroupBytes)) {
                CodeGroup(paths, resolved, group, bytes, fill, batch);
                group.clear();
                bytes = 0;
            }
            group.push_back(i);
            bytes += fileBytes;
        }
        if (!group.empty())
            CodeGroup(paths, resolved, group, bytes, fill, batch);
    }
    return outcomes;
}

} // namespace tolvaran
