#include "engine/InPlaceFile.h"

#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/HotZone.h"
#include "engine/ReadOnly.h"
#include "engine/Recovery.h"
#include "engine/Translate.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolvaran {

namespace {

// The overwrite from the journal moves pieces of this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;

} // namespace

WriteClearedAttributes NoteWriteClearedAttributes(int fd, mode_t mode) {
    WriteClearedAttributes noted{mode & 07777, {}};
    char capability[256];
    const ssize_t n = ::fgetxattr(fd, "security.capability", capability, sizeof capability);
    if (n > 0)
        noted.capability.assign(capability, static_cast<std::size_t>(n));
    return noted;
}

std::string RestoreWriteClearedAttributes(int fd, const WriteClearedAttributes& noted) {
    struct stat st {};
    const bool idBitsLost =
        (noted.mode & 06000) != 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) != noted.mode;
    const bool idBitsBack = !idBitsLost || ::fchmod(fd, noted.mode) == 0;
    char now[256];
    const bool capabilityLost =
        !noted.capability.empty() && ::fgetxattr(fd, "security.capability", now, sizeof now) !=
                                         static_cast<ssize_t>(noted.capability.size());
    const bool capabilityBack =
        !capabilityLost || ::fsetxattr(fd, "security.capability", noted.capability.data(),
                                       noted.capability.size(), 0) == 0;
    if (!idBitsBack && !capabilityBack)
        return Tr("kodiert, aber die Set-User-ID- und Set-Group-ID-Bits und die "
                  "Fähigkeiten (security.capability) durften nicht wiederhergestellt werden");
    if (!idBitsBack)
        return Tr("kodiert, aber die Set-User-ID- und Set-Group-ID-Bits durften nicht "
                  "wiederhergestellt werden");
    if (!capabilityBack)
        return Tr("kodiert, aber die Fähigkeiten (security.capability) durften nicht "
                  "wiederhergestellt werden");
    return {};
}

bool AnotherRunHolds(const std::string& path) {
    const auto journal = JournalInTheWay(path);
    return (journal && journal->state == FoundJournal::State::Locked) || ZoneRecovery(path).inUse();
}

HeldFile HoldFileToCodeInPlace(const std::string& path, ResolvedFolders* folders) {
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    HeldFile held{path, {}, Fd()};
    // Through the resolved folder, opened without following a link: a link (ELOOP) or any
    // other failure goes the whole way below, which resolves it or names the error.
    if (folders) {
        std::string joined = folders->joined(path);
        const int fd = joined.empty() ? -1 : ::open(joined.c_str(), kFlags);
        if (fd >= 0) {
            held.resolved = std::move(joined);
            held.fd.reset(fd);
        }
    }
    if (held.fd.get() < 0) {
        RefuseForeignLink(path);
        held.resolved = ResolvePath(path);
        const int fd = ::open(held.resolved.empty() ? path.c_str() : held.resolved.c_str(), kFlags);
        if (fd < 0)
            throw SystemFailure(errno, path);
        held.fd.reset(fd);
    }
    // Of the flags it was opened with, F_SETFL changes O_NONBLOCK alone: no need to ask first.
    ::fcntl(held.fd.get(), F_SETFL, kFlags & ~O_NONBLOCK);
    return held;
}

void RefuseIfReplaced(const std::string& path, const struct stat& held) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino)
        throw EInOutError(IoCode::FileReplaced);
}

InPlaceFile::InPlaceFile(const std::string& path, int sharedFd) : m_path(path) {
    if (sharedFd >= 0) {
        m_resolved = ResolvePath(path);
        const int fd = ::fcntl(sharedFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            fail(errno);
        takeFile(fd, true);
    } else {
        HeldFile held = HoldFileToCodeInPlace(path);
        m_resolved = std::move(held.resolved);
        takeFile(held.fd.release(), false);
    }
    m_ownJournal =
        std::make_unique<Journal>(path, m_fileSize, std::vector<JournalFile>{startState()});
    m_journal = m_ownJournal.get();
    m_base = m_journal->size(); // after its header
    m_journal->beginPart(m_fileDevice, m_fileInode, m_fileSize, m_resolved);
}

InPlaceFile::InPlaceFile(HeldFile&& file)
    : m_path(std::move(file.path)), m_resolved(std::move(file.resolved)) {
    takeFile(file.fd.release(), false);
}

HeldFile InPlaceFile::release() noexcept {
    HeldFile held{m_path, m_resolved, std::move(m_fd)};
    return held;
}
JournalFile InPlaceFile::startState() const {
    JournalFile file;
    file.device = m_fileDevice;
    file.inode = m_fileInode;
    file.size = m_fileSize;
    file.modified = m_fileModified;
    file.changed = m_fileChanged;
    file.path = m_resolved.empty() ? m_path : m_resolved;
    return file;
}

void InPlaceFile::joinJournal(Journal& shared) {
    m_journal = &shared;
    m_base = shared.size();
    m_journal->beginPart(m_fileDevice, m_fileInode, m_fileSize, m_resolved);
}

void InPlaceFile::takeFile(int fd, bool callerLocks) {
    m_fd.reset(fd);
    struct stat st {};
    int err = ::fstat(m_fd.get(), &st) == 0 ? 0 : errno;
    // Only a regular file with a write bit: no write bit at all is read-only, whoever asks.
    if (err == 0 && S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (err == 0 && (!S_ISREG(st.st_mode) || HasNoWriteBit(st.st_mode)))
        err = EACCES;
    // Our own descriptor takes the window's lock, so that neither program writes a file the
    // other one is coding.
    const bool locked = err != 0 || callerLocks || LockWholeFile(m_fd.get(), FileLock::Exclusive);
    if (err != 0 || !locked) {
        m_fd.reset();
        if (!locked)
            throw EInOutError(IoCode::SharingViolation);
        fail(err);
    }
    m_fileDevice = st.st_dev;
    m_fileInode = st.st_ino;
    m_fileSize = static_cast<std::uint64_t>(st.st_size);
    m_fileModified = st.st_mtim;
    m_fileChanged = st.st_ctim;
    m_attributes = NoteWriteClearedAttributes(m_fd.get(), st.st_mode);
}

void InPlaceFile::restoreAttributes() {
    m_attributeNote = RestoreWriteClearedAttributes(m_fd.get(), m_attributes);
}

InPlaceFile::~InPlaceFile() {
    m_fd.reset();
    if (m_stage == Stage::Overwriting && m_journal)
        m_journal->keep(); // the one complete copy of the result
    m_hold.reset();        // a signal held meanwhile ends the program now, its notice still claimed
}

void InPlaceFile::fail(int err) const {
    throw SystemFailure(err, m_path);
}

std::string InPlaceFile::whereKept() const {
    if (m_ownJournal)
        // TRANSLATORS: a journal's name in the language's quotation marks.
        return Filled(Tr("„%1“"), m_journal->path());
    // TRANSLATORS: a part of a journal: its name, where the part begins, its length.
    return Filled(Tr("„%1“ ab Byte %2 (%3 Bytes)"),
                  {m_journal->path(), std::to_string(m_base), std::to_string(m_length)});
}

void InPlaceFile::failKept(int err) const {
    const int code = IoErrorCodeFromErrno(err, m_path);
    throw EInOutError(code, IoErrorText(code) + ". " +
                                Filled(Tr("Die Datei ist womöglich nur zum Teil kodiert; die "
                                          "vollständig kodierte Fassung liegt in %1"),
                                       whereKept()));
}

void InPlaceFile::write(const std::uint8_t* data, std::size_t size) {
    if (m_stage != Stage::Journal || !m_journal)
        throw EInOutError(IoCode::FileNotOpen);
    m_journal->append(data, size);
}

void InPlaceFile::completeJournal(Durability durability) {
    if (m_stage != Stage::Journal || !m_journal)
        throw EInOutError(IoCode::FileNotOpen);
    m_journal->endPart();
    m_length = m_journal->size() - m_base;
    if (durability == Durability::FlushNow)
        m_journal->complete();
    m_stage = Stage::Complete;
}

void InPlaceFile::dropFromJournal() noexcept {
    if (m_journal && (m_stage == Stage::Journal || m_stage == Stage::Complete)) {
        m_journal->rewind(m_base);
        m_stage = Stage::Done;
    }
}

void InPlaceFile::beginOverwrite() {
    if (m_stage != Stage::Complete)
        throw EInOutError(IoCode::FileNotOpen);
    // Bytes that a writer without a lock added (or changed) since the read are not the ones
    // the journal holds: overwriting would cut or garble them.
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0)
        fail(errno);
    if (static_cast<std::uint64_t>(st.st_size) != m_fileSize ||
        st.st_ctim.tv_sec != m_fileChanged.tv_sec || st.st_ctim.tv_nsec != m_fileChanged.tv_nsec)
        throw EInOutError(IoCode::SizeChanged, Tr("Die Datei hat sich während des Kodierens "
                                                  "geändert; sie blieb, wie sie jetzt ist"));
    // The name must still lead to the file held since the checks.
    RefuseIfReplaced(m_path, st);
    // From the first byte on, the journal is the one complete copy: a signal waits until the
    // file is whole, and the journal stays should the process end anyway. A batch's caller
    // holds the signals and says itself what was done, so its files claim no notice: a group
    // is then bounded by descriptors alone, not by the signal slots.
    if (m_ownJournal) {
        m_hold = std::make_unique<SignalHold>();
        m_onSignal = SignalCleanup::notice(
            Filled(Tr("Abgebrochen: %1 ist womöglich nur zum Teil kodiert; die vollständig "
                      "kodierte Fassung liegt in %2."),
                   {m_path, whereKept()}) +
            "\n");
    }
    m_journal->protect();
    HoldIfEnding(); // a signal that came first may have removed the journal: never begin then
    m_stage = Stage::Overwriting;
}

// Only whole pieces: a shorter one is the file's last, which the flush that follows writes
// anyway; for many small files the hint would cost more than it saves.
void InPlaceFile::startWritebackOfWhole(std::uint64_t offset, std::size_t size) const noexcept {
    if (size == kPiece)
        StartWriteback(m_fd.get(), offset, size);
}

void InPlaceFile::overwrite(std::span<const std::uint8_t> coded) {
    if (coded.size() != m_length)
        throw EInOutError(IoCode::DiskFull); // not what the journal holds: never write it
    beginOverwrite();
    // In pieces, each handed to the disk at once, as the overwrite from the journal does.
    for (std::size_t done = 0; done < coded.size(); done += kPiece) {
        const std::size_t n = std::min(kPiece, coded.size() - done);
        int err = 0;
        if (!WriteAllAt(m_fd.get(), coded.data() + done, n, static_cast<off_t>(done), err))
            failKept(err);
        startWritebackOfWhole(done, n);
    }
}

void InPlaceFile::overwriteFromJournal() {
    // Only bytes that read back as they were written go into the file.
    if (m_stage == Stage::Complete && !m_journal->partIntact(m_base))
        throw EInOutError(IoCode::FileNotOpen,
                          Filled(Tr("Das Journal „%1“ hält nicht mehr, was hineingeschrieben "
                                    "wurde (die Prüfsumme stimmt nicht); die Datei blieb, wie "
                                    "sie war"),
                                 m_journal->path()));
    beginOverwrite();
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
    std::uint64_t done = 0;
    while (done < m_length) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, m_length - done));
        const ssize_t n = m_journal->read(m_base + done, piece.get(), want);
        if (n <= 0)
            failKept(n < 0 ? errno : EIO); // the journal is shorter than what was written
        int err = 0;
        if (!WriteAllAt(m_fd.get(), piece.get(), static_cast<std::size_t>(n),
                        static_cast<off_t>(done), err))
            failKept(err);
        startWritebackOfWhole(done, static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
    }
}

void InPlaceFile::finish(Durability durability, int callerFlushError) {
    if (m_stage != Stage::Overwriting)
        throw EInOutError(IoCode::FileNotOpen);
    if (callerFlushError != 0)
        failKept(callerFlushError);
    restoreAttributes();
    if (durability == Durability::FlushNow && ::fsync(m_fd.get()) != 0)
        failKept(errno);
    // A writer that takes no lock added bytes meanwhile: they stay, and so does the journal.
    struct stat st {};
    const bool known = ::fstat(m_fd.get(), &st) == 0;
    if (known && static_cast<std::uint64_t>(st.st_size) != m_length)
        throw EInOutError(IoCode::SizeChanged,
                          Filled(Tr("Die Datei hat sich während des Überschreibens geändert; "
                                    "die vollständig kodierte Fassung liegt in %1"),
                                 whereKept()));
    m_stage = Stage::Done;
    if (known)
        m_finished = JournalFileOf(st, startState().path);
    if (m_ownJournal) {
        m_ownJournal->remove(); // a failure is named; the file is whole either way
        m_ownJournal.reset();
        m_journal = nullptr;
    }
    m_onSignal.release();
    m_hold.reset();
}

} // namespace tolvaran
