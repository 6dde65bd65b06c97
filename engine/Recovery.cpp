#include "engine/Recovery.h"

#include "engine/BatchRecord.h"
#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/RunSignals.h"
#include "engine/ShellWords.h"
#include "engine/Translate.h"
#include "engine/TrustedFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

std::string Joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

bool SameFolder(const std::string& a, int folderFd) {
    struct stat one {
    }, two{};
    return ::stat(a.c_str(), &one) == 0 && ::fstat(folderFd, &two) == 0 &&
           one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

// Whether the journal's name is the exact one its files give it: beside them (".NAME...",
// every file in this folder) or elsewhere ("DEVICE-INODE-NAME...", exactly one file).
bool RightlyNamed(const std::string& name, const std::vector<JournalFile>& files, int folderFd) {
    if (files.empty())
        return false;
    const JournalFile& first = files.front();
    if (name == NameBeside(NameOf(first.path), kJournalSuffix))
        return std::all_of(files.begin(), files.end(), [&](const JournalFile& file) {
            return SameFolder(FolderOf(file.path), folderFd);
        });
    return files.size() == 1 &&
           name == NameElsewhere(static_cast<dev_t>(first.device), static_cast<ino_t>(first.inode),
                                 NameOf(first.path), kJournalSuffix);
}

// What the journal under `name` is, read while its lock is held (in `open`, when given).
std::optional<FoundJournal> LookAt(int folderFd, const std::string& folder, const std::string& name,
                                   TrustedOpen* open = nullptr) {
    FoundJournal journal;
    journal.path = Joined(folder, name);
    TrustedOpen own;
    TrustedOpen& trusted = open ? *open : own;
    trusted = OpenTrustedFile(folderFd, name, journal.path);
    switch (trusted.state) {
    case TrustedOpen::State::Missing:
        return std::nullopt;
    case TrustedOpen::State::Untrusted:
    case TrustedOpen::State::Failed:
        journal.state = FoundJournal::State::Untrusted;
        journal.problem = trusted.reason;
        return journal;
    case TrustedOpen::State::Locked:
        journal.state = FoundJournal::State::Locked;
        return journal;
    case TrustedOpen::State::Trusted:
        break;
    }
    JournalContents contents = ReadJournal(trusted.fd.get());
    journal.files = std::move(contents.files);
    journal.parts = std::move(contents.parts);
    journal.problem = contents.problem;
    using Kind = JournalContents::Kind;
    // Only a complete journal says anything: a journal gets its name once it is whole on the
    // disk (Journal.h), so one that is empty, without an end or with content that fails its
    // checksum was damaged afterwards, and its files may be coded in part or not at all.
    if ((contents.kind == Kind::Complete || contents.kind == Kind::Open) &&
        !RightlyNamed(name, journal.files, folderFd)) {
        journal.state = FoundJournal::State::Untrusted;
        journal.problem = Tr("sein Name passt nicht zu den Dateien, für die es spricht");
    } else if (contents.kind == Kind::Complete &&
               std::all_of(journal.parts.begin(), journal.parts.end(), [&](const JournalPart& p) {
                   return ContentMatches(trusted.fd.get(), p);
               })) {
        journal.state = FoundJournal::State::Complete;
    } else {
        journal.state = FoundJournal::State::Damaged;
        journal.parts.clear();
        if (contents.kind == Kind::Empty)
            journal.problem = Tr("es ist leer");
        else if (contents.kind == Kind::Open)
            journal.problem = Tr("es hat kein gültiges Ende");
        else if (contents.kind == Kind::Complete)
            journal.problem = Tr("die Prüfsumme seines Inhalts stimmt nicht");
    }
    return journal;
}

bool Covers(const FoundJournal& journal, const struct stat& st) {
    return std::any_of(journal.files.begin(), journal.files.end(), [&](const JournalFile& f) {
        return f.device == st.st_dev && f.inode == st.st_ino;
    });
}

// Copies the part's content over the file from offset 0 and makes it durable; errno on failure.
int CopyOver(int journalFd, const JournalPart& part, int fileFd) {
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

std::string Reason(int err, const std::string& path) {
    return IoErrorText(IoErrorCodeFromErrno(err, path));
}

// Opens the file that a part names, without following a final link; -1 when it is not that
// file (moved or replaced) or cannot be opened.
int OpenPartFile(const std::string& path, const JournalPart& part, int flags) {
    const std::string real = ResolvePath(path);
    Fd fd(::open(real.empty() ? path.c_str() : real.c_str(),
                 flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0)
        return -1;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != part.device ||
        st.st_ino != part.inode) {
        fd.reset(-1);
        errno = ENOENT; // not the file the record speaks of
        return -1;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}

std::string DamagedAdvice(const std::string& file, const ShowName& show) {
    return Filled(Tr("Ob und wie weit „%1“ kodiert wurde, lässt sich ihm nicht entnehmen: die "
                     "Datei ist womöglich nur zum Teil kodiert. Behalten Sie das Journal, "
                     "prüfen Sie die Datei (etwa indem Sie eine Kopie entschlüsseln) und "
                     "entfernen Sie das Journal danach von Hand; bis dahin kodiert keines der "
                     "beiden Programme sie"),
                  show(file));
}

} // namespace

std::string NameAsIs(const std::string& name) {
    return name;
}

std::vector<FoundJournal> JournalsIn(const std::string& folder) {
    std::vector<FoundJournal> found;
    Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return found;
    for (const std::string& name : NamesEndingIn(folderFd.get(), kJournalSuffix))
        if (auto journal = LookAt(folderFd.get(), folder, name))
            found.push_back(std::move(*journal));
    return found;
}

std::vector<FoundJournal> JournalsOf(const std::string& file, JournalCache* cache) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    const std::string real = ResolvePath(file);
    return JournalsOf(real.empty() ? file : real, st, cache);
}

std::vector<FoundJournal> JournalsOf(const std::string& real, const struct stat& st,
                                     JournalCache* cache, FolderNames* names) {
    std::vector<FoundJournal> found;
    if (!S_ISREG(st.st_mode))
        return found;
    const std::string name(NameOf(real));
    const std::vector<std::string> places = JournalPlaces(real);
    // Beside the file: its own name, and the journals of many files that name it.
    JournalCache own;
    JournalCache& known = cache ? *cache : own;
    if (!known.count(places[0]))
        known[places[0]] = JournalsIn(places[0]);
    const std::string beside = Joined(places[0], NameBeside(name, kJournalSuffix));
    for (const FoundJournal& journal : known[places[0]])
        if (journal.path == beside || (journal.files.size() > 1 && Covers(journal, st)))
            found.push_back(journal);
    // Elsewhere: the one exact name.
    const std::string elsewhere = NameElsewhere(st.st_dev, st.st_ino, name, kJournalSuffix);
    for (std::size_t i = 1; i < places.size(); ++i) {
        // The cache and the temporary folder may be one; the file's own folder may be the
        // temporary folder too, and is looked at there for this exact name as well.
        if (std::find(places.begin() + 1, places.begin() + static_cast<std::ptrdiff_t>(i),
                      places[i]) != places.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        if (!(names ? names->taken(places[i], elsewhere) : NameTaken(places[i], elsewhere)))
            continue;
        Fd folderFd(::open(places[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderFd.get() >= 0)
            if (auto journal = LookAt(folderFd.get(), places[i], elsewhere))
                found.push_back(std::move(*journal));
    }
    return found;
}

std::optional<FoundJournal> JournalInTheWay(const std::string& file, JournalCache* cache) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    const std::string real = ResolvePath(file);
    return JournalInTheWay(real.empty() ? file : real, st, cache);
}

std::optional<FoundJournal> JournalInTheWay(const std::string& real, const struct stat& st,
                                            JournalCache* cache, FolderNames* names) {
    for (FoundJournal& journal : JournalsOf(real, st, cache, names)) {
        using State = FoundJournal::State;
        switch (journal.state) {
        case State::Complete:
            if (Covers(journal, st))
                return std::move(journal);
            break;
        case State::Damaged:
            if (journal.files.empty() || Covers(journal, st))
                return std::move(journal);
            break;
        case State::Untrusted:
        case State::Locked:
            return std::move(journal);
        }
    }
    return std::nullopt;
}

std::string InterruptedRunMessage(const std::string& shown, const FoundJournal& journal,
                                  const std::string& how, const ShowName& show) {
    const std::string file = show(shown);
    const std::string where = show(journal.path);
    switch (journal.state) {
    case FoundJournal::State::Damaged:
        // TRANSLATORS: %1 the journal, %2 the file it speaks for, %3 what is wrong with it.
        return Filled(Tr("Das Journal „%1“ zu „%2“ ist beschädigt (%3); es wurde nicht verwendet "
                         "und bleibt, wie es ist."),
                      {where, file, journal.problem}) +
               " " + DamagedAdvice(shown, show) + ".";
    case FoundJournal::State::Untrusted:
        // TRANSLATORS: %1 the file, %2 the file found under its journal's name, %3 why that one
        // is not used.
        return Filled(Tr("„%1“ wird nicht kodiert: „%2“ liegt unter dem Namen seines Journals, "
                         "wird aber nicht verwendet (%3). Es wurde weder gelesen noch verändert; "
                         "prüfen Sie, woher es kommt, und entfernen Sie es von Hand."),
                      {file, where, journal.problem});
    case FoundJournal::State::Locked:
        return Filled(Tr("„%1“ wird nicht kodiert: ein anderer Lauf arbeitet gerade daran "
                         "(Journal „%2“)."),
                      {file, where});
    default:
        return Filled(Tr("„%1“ wurde bei einem unterbrochenen Lauf nur zum Teil kodiert. Die "
                         "vollständig kodierte Fassung liegt in „%2“."),
                      {file, where}) +
               " " + how;
    }
}

// Quoted as every name the companion shows (ShellWord), whatever the caller shows.
std::string ShellArgument(const std::string& file, const ShowName& /*show*/) {
    return ShellWord(file);
}

std::string RecoverCommand(const std::string& file, const ShowName& show) {
    return Filled(Tr("Zu Ende führen: tolvaran-cli recover %1"), ShellArgument(file, show));
}

std::string HeldByAnotherProgram() {
    // TRANSLATORS: said of a file whose name is shown before it.
    return Tr("wird von einem anderen Programm benutzt, das sie gesperrt hält; sie blieb, wie sie "
              "ist. Sobald das Programm sie freigibt (spätestens, wenn es endet), noch einmal "
              "versuchen");
}

std::vector<RecoveryStep> FinishFromJournal(const FoundJournal& found, const std::string& namedFile,
                                            const ShowName& show) {
    std::vector<RecoveryStep> steps;
    const auto step = [&](RecoveryStep::Result result, const std::string& file,
                          const std::string& text) {
        steps.push_back({result, file, text});
    };
    const std::string where = show(found.path);
    // Looked at again, and locked from here to the end: it may have changed since it was found.
    const std::string folder = FolderOf(found.path);
    const std::string name(NameOf(found.path));
    Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TrustedOpen open;
    const std::optional<FoundJournal> now =
        folderFd.get() < 0 ? std::nullopt : LookAt(folderFd.get(), folder, name, &open);
    if (!now) {
        step(RecoveryStep::Result::Untouched, namedFile,
             Filled(Tr("das Journal „%1“ ist nicht mehr da; nichts zu tun"), where));
        return steps;
    }
    const FoundJournal& journal = *now;
    using State = FoundJournal::State;
    if (journal.state == State::Untrusted) {
        step(RecoveryStep::Result::Failed, {},
             Filled(Tr("„%1“ wird nicht verwendet (%2); es wurde weder gelesen noch verändert, "
                       "und keine Datei wurde geändert. Prüfen Sie, woher es kommt, und "
                       "entfernen Sie es von Hand"),
                    {where, journal.problem}));
        return steps;
    }
    if (journal.state == State::Locked) {
        step(RecoveryStep::Result::Failed, namedFile,
             Filled(Tr("ein anderer Lauf arbeitet gerade daran; das Journal „%1“ gehört zu ihm "
                       "und bleibt unberührt"),
                    where));
        return steps;
    }
    if (journal.state == State::Damaged) {
        step(RecoveryStep::Result::Failed, {},
             Filled(Tr("Das Journal „%1“ ist beschädigt (%2); es bleibt, wie es ist, und keine "
                       "Datei wurde geändert."),
                    {where, journal.problem}) +
                 " " +
                 DamagedAdvice(namedFile.empty()
                                   ? journal.files.empty() ? found.path : journal.files.front().path
                                   : namedFile,
                               show));
        return steps;
    }
    // Complete: the named file is written, once its record and its content prove to be its.
    struct stat named {};
    const bool haveNamed = !namedFile.empty() && ::stat(namedFile.c_str(), &named) == 0;
    SignalHold hold;       // from the first byte written to the journal's removal
    std::vector<Fd> files; // locks held until the journal is gone
    bool allDone = true;
    bool namedSeen = false;
    for (const JournalPart& part : journal.parts) {
        const bool isNamed = haveNamed && named.st_dev == part.device && named.st_ino == part.inode;
        if (!isNamed) {
            // Another file of the journal: only looked at, to know whether the journal may go.
            Fd other(OpenPartFile(part.path, part, O_RDONLY));
            if (other.get() < 0 || !FileHoldsPart(other.get(), part)) {
                allDone = false;
                step(RecoveryStep::Result::Untouched, part.path,
                     // TRANSLATORS: said of a file whose name is shown before it.
                     Filled(Tr("steht ebenfalls im Journal „%1“ und ist womöglich nur zum Teil "
                               "kodiert; sie wurde nicht geschrieben."),
                            where) +
                         " " + RecoverCommand(part.path, show));
            }
            continue;
        }
        namedSeen = true;
        Fd file(OpenPartFile(namedFile, part, O_RDWR));
        struct stat st {};
        std::string problem;
        if (file.get() < 0)
            problem = errno == ENOENT
                          // TRANSLATORS: said of a file whose name is shown before it.
                          ? Tr("nicht gefunden (verschoben oder ersetzt?); sie blieb, wie sie ist")
                          : Reason(errno, namedFile);
        else if (!LockWholeFile(file.get(), FileLock::Exclusive))
            problem = HeldByAnotherProgram(); // our runs hold the journal too: not one of ours
        else if (::fstat(file.get(), &st) != 0 ||
                 static_cast<std::uint64_t>(st.st_size) != part.size || part.size != part.length)
            // TRANSLATORS: said of a file whose name is shown before it.
            problem = Tr("ist nicht so lang wie ihre kodierte Fassung; sie blieb, wie sie ist");
        else if (!ContentMatches(open.fd.get(), part)) {
            step(RecoveryStep::Result::Failed, {},
                 Filled(Tr("Das Journal „%1“ ist beschädigt (die Prüfsumme seines Inhalts "
                           "stimmt nicht); es bleibt, wie es ist, und keine Datei wurde "
                           "geändert."),
                        where) +
                     " " + DamagedAdvice(namedFile, show));
            return steps;
        }
        if (problem.empty() && FileHoldsPart(file.get(), part)) {
            step(RecoveryStep::Result::Finished, namedFile, Tr("war schon zu Ende kodiert"));
        } else if (problem.empty()) {
            if (const int err = CopyOver(open.fd.get(), part, file.get()))
                problem = Filled(Tr("%1; die Datei ist womöglich nur zum Teil kodiert"),
                                 Reason(err, namedFile));
            else
                step(RecoveryStep::Result::Finished, namedFile, Tr("zu Ende kodiert"));
        }
        if (!problem.empty()) {
            step(RecoveryStep::Result::Failed, namedFile, problem);
            allDone = false;
        }
        files.push_back(std::move(file));
    }
    if (haveNamed && !namedSeen) {
        allDone = false;
        step(RecoveryStep::Result::Failed, namedFile,
             Filled(Tr("das Journal „%1“ spricht nicht für diese Datei (sie wurde ersetzt oder "
                       "verschoben); nichts wurde geschrieben"),
                    where));
    }
    if (!allDone) {
        step(RecoveryStep::Result::Untouched, {},
             Filled(Tr("Das Journal „%1“ bleibt, bis alle seine Dateien fertig sind"), where));
        return steps;
    }
    // Every file is whole: the batch that was coding them names them before the journal goes,
    // so that its rerun does not code them a second time.
    for (const JournalPart& part : journal.parts) {
        const Fd file(OpenPartFile(part.path, part, O_RDONLY));
        std::string problem;
        if (file.get() < 0)
            problem = Reason(errno, part.path);
        else
            NoteRecoveredFile(file.get(), part.path, part.size, BatchDirection::None, problem);
        if (!problem.empty()) {
            step(RecoveryStep::Result::Failed, {},
                 // TRANSLATORS: %1 why a file could not be noted as coded.
                 Filled(Tr("%1; das Journal „%2“ bleibt"), {problem, where}));
            return steps;
        }
    }
    if (const int err = RemoveTrustedFile(folderFd.get(), name, open.fd.get()))
        step(RecoveryStep::Result::Failed, {},
             Filled(Tr("Das Journal „%1“ ließ sich nicht entfernen (%2)"),
                    {where, Reason(err, found.path)}));
    else
        step(RecoveryStep::Result::Finished, {},
             Filled(Tr("Das Journal „%1“ wurde entfernt"), where));
    return steps;
}

} // namespace tolvaran
