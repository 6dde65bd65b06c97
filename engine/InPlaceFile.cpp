#include "engine/InPlaceFile.h"

#include "engine/Errors.h"
#include "engine/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

namespace {

// Journal writes are gathered to this size; the overwrite moves pieces of it.
constexpr std::size_t kPiece = std::size_t{1} << 20;

bool writeAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset, int& err) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

void syncFolder(const std::string& file) {
    const int folder = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        // A folder that cannot be flushed (some file systems refuse) still holds the entry.
        [[maybe_unused]] const int ignored = ::fsync(folder);
        ::close(folder);
    }
}

// A folder of our own for journals: created 0700 when missing, used only when it is a real
// folder that belongs to us and nobody else may enter.
bool privateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? value : "";
}

} // namespace

InPlaceFile::InPlaceFile(const std::string& path, int sharedFd)
    : m_path(path), m_gather(std::make_unique_for_overwrite<std::uint8_t[]>(kPiece)),
      m_sharedLock(sharedFd >= 0) {
    m_fd = sharedFd >= 0 ? ::fcntl(sharedFd, F_DUPFD_CLOEXEC, 0)
                         : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0)
        fail(errno);
    try {
        openJournal();
    } catch (...) {
        // No destructor runs for a constructor that throws.
        if (m_journalFd >= 0) {
            ::close(m_journalFd);
            ::unlink(m_journal.c_str());
        }
        ::close(m_fd);
        throw;
    }
}

void InPlaceFile::openJournal() {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail(errno);
    // Only a regular file with a write bit: no write bit at all is read-only, whoever asks.
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0)
        fail(EACCES);
    m_fileDevice = st.st_dev;
    if (!lockedByUs())
        throw EInOutError(IoCode::SharingViolation);

    const std::string real = ResolvePath(m_path);
    const std::string file = real.empty() ? m_path : real;
    const std::string name = NameOf(file).substr(0, 200);
    if (createJournalIn(FolderOf(file), "." + name + "."))
        return;
    const int besideErr = errno;
    std::string cache = environment("XDG_CACHE_HOME");
    if (cache.empty() && !environment("HOME").empty()) {
        cache = environment("HOME") + "/.cache";
        ::mkdir(cache.c_str(), 0700);
    }
    if (!cache.empty() && privateFolder(cache + "/tolvaran") &&
        createJournalIn(cache + "/tolvaran", name + "."))
        return;
    std::string temporary = environment("TMPDIR");
    if (temporary.empty())
        temporary = "/tmp";
    if (!createJournalIn(temporary, "tolvaran-" + name + "."))
        fail(besideErr);
}

// Our own descriptor takes the lock that the window's file routines take, so that neither
// program writes a file the other one is coding. A shared descriptor has the caller's lock.
bool InPlaceFile::lockedByUs() const {
    if (m_sharedLock)
        return true;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(m_fd, F_OFD_SETLK, &lock) == 0)
        return true;
    return errno != EAGAIN && errno != EACCES; // a file system without locks
}

bool InPlaceFile::createJournalIn(const std::string& folder, const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "/" + prefix + RandomSuffix();
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_journalFd = fd;
            m_journal = std::move(candidate);
            m_onSignal = SignalCleanup::removeFile(m_journal);
            struct stat st {};
            if (::fstat(fd, &st) == 0)
                m_journalDevice = st.st_dev;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

InPlaceFile::~InPlaceFile() {
    if (m_journalFd >= 0)
        ::close(m_journalFd);
    if (m_fd >= 0)
        ::close(m_fd);
    // A journal is kept only while it is the one complete copy of the result.
    if (!m_journal.empty() && m_stage != Stage::Overwriting)
        ::unlink(m_journal.c_str());
}

void InPlaceFile::fail(int err) const {
    throw EInOutError(IoErrorCodeFromErrno(err, m_path));
}

void InPlaceFile::failKept(int err) const {
    const int code = IoErrorCodeFromErrno(err, m_path);
    throw EInOutError(code, IoErrorText(code) +
                                ". Die Datei ist womöglich nur zum Teil kodiert; die vollständig "
                                "kodierte Fassung liegt in „" +
                                m_journal + "“");
}

void InPlaceFile::flushGathered() {
    int err = 0;
    if (m_gathered > 0 && !writeAllAt(m_journalFd, m_gather.get(), m_gathered,
                                      static_cast<off_t>(m_journalSize), err))
        fail(err);
    m_journalSize += m_gathered;
    m_gathered = 0;
}

void InPlaceFile::write(const std::uint8_t* data, std::size_t size) {
    if (m_stage != Stage::Journal)
        throw EInOutError(IoCode::FileNotOpen);
    while (size > 0) {
        const std::size_t take = std::min(size, kPiece - m_gathered);
        std::copy_n(data, take, m_gather.get() + m_gathered);
        m_gathered += take;
        data += take;
        size -= take;
        if (m_gathered == kPiece)
            flushGathered();
    }
}

void InPlaceFile::completeJournal(Durability durability) {
    if (m_stage != Stage::Journal)
        throw EInOutError(IoCode::FileNotOpen);
    flushGathered();
    if (durability == Durability::FlushNow) {
        if (::fsync(m_journalFd) != 0)
            fail(errno);
        syncFolder(m_journal);
    }
    m_stage = Stage::Complete;
}

void InPlaceFile::beginOverwrite() {
    if (m_stage != Stage::Complete)
        throw EInOutError(IoCode::FileNotOpen);
    // From the first byte on, the journal is the one complete copy: a signal keeps it.
    m_onSignal = SignalCleanup::notice("Abgebrochen: " + m_path +
                                       " ist womöglich nur zum Teil kodiert; die vollständig "
                                       "kodierte Fassung liegt in „" +
                                       m_journal + "“.\n");
    m_stage = Stage::Overwriting;
}

void InPlaceFile::overwrite(std::span<const std::uint8_t> coded) {
    flushGathered();
    if (coded.size() != m_journalSize)
        throw EInOutError(IoCode::DiskFull); // not what the journal holds: never write it
    beginOverwrite();
    int err = 0;
    if (!writeAllAt(m_fd, coded.data(), coded.size(), 0, err))
        failKept(err);
}

void InPlaceFile::overwriteFromJournal() {
    beginOverwrite();
    std::uint64_t offset = 0;
    while (offset < m_journalSize) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, m_journalSize - offset));
        const ssize_t n = ::pread(m_journalFd, m_gather.get(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failKept(n < 0 ? errno : EIO); // the journal is shorter than what was written
        int err = 0;
        if (!writeAllAt(m_fd, m_gather.get(), static_cast<std::size_t>(n),
                        static_cast<off_t>(offset), err))
            failKept(err);
        offset += static_cast<std::uint64_t>(n);
    }
}

void InPlaceFile::finish(Durability durability, int callerFlushError) {
    if (m_stage != Stage::Overwriting)
        throw EInOutError(IoCode::FileNotOpen);
    if (callerFlushError != 0)
        failKept(callerFlushError);
    // A file that grew meanwhile (a writer that takes no lock) ends where the coded content
    // ends; a coded file has the plain file's length.
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > m_journalSize &&
        ::ftruncate(m_fd, static_cast<off_t>(m_journalSize)) != 0)
        failKept(errno);
    if (durability == Durability::FlushNow && ::fsync(m_fd) != 0)
        failKept(errno);
    m_stage = Stage::Done;
    ::unlink(m_journal.c_str());
    m_journal.clear();
    m_onSignal.release();
}

} // namespace tolvaran
