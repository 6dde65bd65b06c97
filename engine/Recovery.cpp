#include "engine/Recovery.h"

#include "engine/Checksum.h"
#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/RunSignals.h"
#include "engine/ShellWords.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Opens a journal that this user may trust: a regular file of ours or of root.
int openJournal(int folderFd, const std::string& name, int flags) {
    const int fd = ::openat(folderFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != ::geteuid() && st.st_uid != 0)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

std::string joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// Whether the journal's name ties it to the file with this name, device and inode: the name
// a journal beside the file gets, or the one it gets in another place.
bool namedFor(const std::string& journalName, bool beside, const std::string& fileName,
              const struct stat& file) {
    const std::string stem = fileName.substr(0, 180);
    if (!beside) {
        const std::string id =
            std::to_string(file.st_dev) + "-" + std::to_string(file.st_ino) + "-" + stem;
        return journalName.rfind(id, 0) == 0;
    }
    const std::string start = "." + stem;
    if (journalName.rfind(start, 0) != 0 || !endsWith(journalName, kJournalSuffix))
        return false;
    const std::size_t middle =
        journalName.size() - start.size() - std::string(kJournalSuffix).size();
    // Nothing between, or the random part that a taken name gets.
    return middle == 0 || (middle == 13 && journalName[start.size()] == '.');
}

bool checksumHolds(int fd, const JournalPart& part) {
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
    Checksum sum;
    std::uint64_t done = 0;
    while (done < part.length) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, part.length - done));
        const ssize_t n = ReadAllAt(fd, piece.get(), want, static_cast<off_t>(part.offset + done));
        if (n <= 0)
            return false;
        sum.add(piece.get(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
    }
    return sum.value() == part.checksum;
}

// Copies the part's content over the file from offset 0 and makes it durable; errno on failure.
int copyOver(int journalFd, const JournalPart& part, int fileFd) {
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
    std::uint64_t done = 0;
    while (done < part.length) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, part.length - done));
        const ssize_t n =
            ReadAllAt(journalFd, piece.get(), want, static_cast<off_t>(part.offset + done));
        if (n <= 0)
            return n < 0 ? errno : EIO;
        int err = 0;
        if (!WriteAllAt(fileFd, piece.get(), static_cast<std::size_t>(n), static_cast<off_t>(done),
                        err))
            return err;
        done += static_cast<std::uint64_t>(n);
    }
    return ::fsync(fileFd) == 0 ? 0 : errno;
}

// Empties the journal, flushes that, removes it and flushes its folder; errno on failure.
int removeJournal(const std::string& path) {
    Fd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return errno;
    const std::string name(NameOf(path));
    Fd journal(openJournal(folder.get(), name, O_RDWR));
    if (journal.get() < 0 || ::ftruncate(journal.get(), 0) != 0 || ::fsync(journal.get()) != 0 ||
        ::unlinkat(folder.get(), name.c_str(), 0) != 0 || ::fsync(folder.get()) != 0)
        return errno;
    return 0;
}

std::string reason(int err, const std::string& path) {
    return IoErrorText(IoErrorCodeFromErrno(err, path));
}

// A run holds the file now (our lock is taken): its journal is alive, not left behind.
bool inUse(const std::string& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return fd.get() >= 0 && !LockWholeFile(fd.get(), FileLock::Shared);
}

} // namespace

std::vector<FoundJournal> JournalsIn(const std::string& folder) {
    std::vector<FoundJournal> found;
    Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return found;
    DIR* dir = ::fdopendir(::fcntl(folderFd.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return found;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (endsWith(entry->d_name, kJournalSuffix))
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Fd fd(openJournal(folderFd.get(), name, O_RDONLY));
        if (fd.get() < 0)
            continue;
        FoundJournal journal;
        journal.path = joined(folder, name);
        journal.complete = ReadJournalRecords(fd.get(), journal.parts);
        found.push_back(std::move(journal));
    }
    return found;
}

std::vector<FoundJournal> JournalsOf(const std::string& file, JournalCache* cache) {
    std::vector<FoundJournal> found;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return found;
    std::string real = ResolvePath(file);
    if (real.empty())
        real = file;
    const std::string name(NameOf(real));
    std::vector<std::string> places = JournalPlaces(real);
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (std::find(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(i), places[i]) !=
            places.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        JournalCache own;
        JournalCache& known = cache ? *cache : own;
        if (!known.count(places[i]))
            known[places[i]] = JournalsIn(places[i]);
        for (FoundJournal journal : known[places[i]]) {
            const bool covers =
                std::any_of(journal.parts.begin(), journal.parts.end(), [&](const JournalPart& p) {
                    return p.device == st.st_dev && p.inode == st.st_ino;
                });
            if (journal.complete ? covers
                                 : namedFor(std::string(NameOf(journal.path)), i == 0, name, st))
                found.push_back(std::move(journal));
        }
    }
    return found;
}

std::optional<FoundJournal> InterruptedRunOf(const std::string& file, JournalCache* cache) {
    for (FoundJournal& journal : JournalsOf(file, cache))
        if (journal.complete && !inUse(file))
            return std::move(journal);
    return std::nullopt;
}

std::string InterruptedRunMessage(const std::string& shown, const FoundJournal& journal,
                                  const std::string& how) {
    return "„" + shown + "“ wurde bei einem unterbrochenen Lauf nur zum Teil kodiert. Die " +
           "vollständig kodierte Fassung liegt in „" + journal.path + "“. " + how;
}

std::string RecoverCommand(const std::string& shown) {
    return "Zu Ende führen: tolvaran-cli recover " + ShellWord(shown);
}

std::vector<RecoveryStep> FinishFromJournal(const FoundJournal& journal,
                                            const std::string& namedFile) {
    std::vector<RecoveryStep> steps;
    const auto step = [&](RecoveryStep::Result result, const std::string& file,
                          const std::string& text) {
        steps.push_back({result, file, text});
    };
    const std::string where = "„" + journal.path + "“";
    if (!journal.complete) {
        if (!namedFile.empty() && inUse(namedFile)) {
            step(RecoveryStep::Result::Failed, namedFile,
                 "wird gerade von einem anderen Lauf kodiert; das Journal " + where +
                     " gehört zu ihm");
            return steps;
        }
        // An empty one was either just made or already emptied after its run was done.
        struct stat st {};
        const bool empty = ::stat(journal.path.c_str(), &st) == 0 && st.st_size == 0;
        const int err = removeJournal(journal.path);
        if (err != 0)
            step(RecoveryStep::Result::Failed, namedFile,
                 "das unvollständige Journal " + where + " ließ sich nicht entfernen (" +
                     reason(err, journal.path) + ")");
        else
            step(RecoveryStep::Result::Untouched, namedFile,
                 empty ? "das leere Journal " + where +
                             " wurde entfernt; es hielt nichts, was der Datei fehlt"
                       : "der Lauf brach ab, bevor die Datei überschrieben wurde; sie ist, wie "
                         "sie war. Das unvollständige Journal " +
                             where + " wurde entfernt");
        return steps;
    }
    Fd folder(::open(FolderOf(journal.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd fd(folder.get() < 0
              ? -1
              : openJournal(folder.get(), std::string(NameOf(journal.path)), O_RDONLY));
    std::vector<JournalPart> parts;
    if (fd.get() < 0 || !ReadJournalRecords(fd.get(), parts)) {
        step(RecoveryStep::Result::Failed, {}, "Das Journal " + where + " ließ sich nicht lesen");
        return steps;
    }
    for (const JournalPart& part : parts)
        if (!checksumHolds(fd.get(), part)) {
            step(RecoveryStep::Result::Failed, {},
                 "Das Journal " + where +
                     " ist beschädigt (die Prüfsumme stimmt nicht); keine "
                     "Datei wurde geändert");
            return steps;
        }
    struct stat named {};
    const bool haveNamed = !namedFile.empty() && ::stat(namedFile.c_str(), &named) == 0;
    bool allFinished = true;
    SignalHold hold;                        // from the first byte written to the journal's removal
    std::vector<std::unique_ptr<Fd>> files; // locks held until the journal is gone
    for (const JournalPart& part : parts) {
        const bool isNamed = haveNamed && named.st_dev == part.device && named.st_ino == part.inode;
        const std::string shown = isNamed ? namedFile : part.path;
        const std::string real = ResolvePath(shown);
        auto file = std::make_unique<Fd>(::open(real.empty() ? shown.c_str() : real.c_str(),
                                                O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        std::string problem;
        if (file->get() < 0 && errno != ENOENT)
            problem = reason(errno, shown);
        else if (file->get() < 0 || ::fstat(file->get(), &st) != 0 || st.st_dev != part.device ||
                 st.st_ino != part.inode)
            problem = "nicht gefunden (verschoben oder ersetzt?); sie blieb, wie sie ist";
        else if (!LockWholeFile(file->get(), FileLock::Exclusive))
            problem = IoErrorText(IoCode::SharingViolation);
        else if (static_cast<std::uint64_t>(st.st_size) != part.length)
            problem = "ist nicht so lang wie ihre kodierte Fassung; sie blieb, wie sie ist";
        if (problem.empty()) {
            ::fcntl(file->get(), F_SETFL, ::fcntl(file->get(), F_GETFL) & ~O_NONBLOCK);
            if (const int err = copyOver(fd.get(), part, file->get()))
                problem = reason(err, shown) + "; die Datei ist womöglich nur zum Teil kodiert";
        }
        if (problem.empty()) {
            step(RecoveryStep::Result::Finished, shown, "zu Ende kodiert");
        } else {
            step(RecoveryStep::Result::Failed, shown, problem);
            allFinished = false;
        }
        files.push_back(std::move(file));
    }
    if (!allFinished) {
        step(RecoveryStep::Result::Failed, {},
             "Das Journal " + where + " bleibt, bis alle seine Dateien fertig sind");
        return steps;
    }
    if (const int err = removeJournal(journal.path))
        step(RecoveryStep::Result::Failed, {},
             "Das Journal " + where + " ließ sich nicht entfernen (" + reason(err, journal.path) +
                 ")");
    else
        step(RecoveryStep::Result::Finished, {}, "Das Journal " + where + " wurde entfernt");
    return steps;
}

} // namespace tolvaran
