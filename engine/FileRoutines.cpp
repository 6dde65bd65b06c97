#include "engine/FileRoutines.h"

#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/ReadOnly.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvaran {

namespace {

// The system is asked for this much at a time behind the caller's small blocks: a call costs
// about as much as copying a few kilobytes.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Opens without waiting: a pipe or a device never holds the caller up at the open itself.
// Afterwards the file is used in the ordinary, blocking way.
int OpenNoIntr(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status >= 0)
            ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

// Writes all of `data` at `*offset` (moved on) when given, else at the file's position.
bool WriteLoop(int fd, const std::uint8_t* data, std::size_t size, off_t* offset, int& err) {
    while (size > 0) {
        const ssize_t n = offset ? ::pwrite(fd, data, size, *offset) : ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset)
            *offset += n;
    }
    return true;
}

// Reads into `data` until `size` bytes are there or the file ends, at `*offset` when given.
ssize_t ReadLoop(int fd, std::uint8_t* data, std::size_t size, const off_t* offset,
                 bool (*stopOnSignal)()) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = offset ? ::pread(fd, data + got, size - got, *offset + off_t(got))
                                 : ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR && !(stopOnSignal && stopOnSignal()))
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Opens the file without ever emptying it; `created` tells whether it was made now. `at` is
// the path last tried, the one that a failure is about.
int OpenForMode(const std::string& path, OpenMode mode, mode_t newFileMode, bool& created,
                std::string& at) {
    created = false;
    at = path;
    if (mode == OpenMode::OpenExisting)
        return OpenNoIntr(path.c_str(), O_RDWR);
    if (mode == OpenMode::ReadExisting)
        return OpenNoIntr(path.c_str(), O_RDONLY);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = OpenNoIntr(at.c_str(), O_RDWR | O_CREAT | O_EXCL, newFileMode);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        fd = OpenNoIntr(at.c_str(), O_RDWR);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        // The name is there but leads nowhere: a link to a file not made yet, which is made
        // where the link points; or the file vanished in between: try again.
        const std::string end = LinkEnd(at);
        if (end.empty())
            return -1;
        at = end;
    }
    return -1;
}

} // namespace

FileHandle::~FileHandle() {
    releaseNoThrow();
}

void FileHandle::bind(const std::string& path) {
    releaseNoThrow();
    m_path = path;
    m_error = 0;
}

bool FileHandle::fail(int code) {
    if (m_checking)
        throw EInOutError(code);
    if (m_error == 0)
        m_error = code;
    return false;
}

bool FileHandle::ready() {
    if (m_error != 0)
        return false;
    if (m_fd.get() < 0)
        return fail(IoCode::FileNotOpen);
    return true;
}

void FileHandle::open(OpenMode mode, std::size_t recordSize, mode_t newFileMode) {
    if (m_error != 0)
        return;
    releaseNoThrow();
    m_record = recordSize == 0 ? 1 : recordSize;
    bool created = false;
    std::string tried;
    Fd fd(OpenForMode(m_path, mode, newFileMode, created, tried));
    if (fd.get() < 0) {
        fail(IoErrorCodeFromErrno(errno, tried));
        return;
    }
    struct stat st {};
    int code = ::fstat(fd.get(), &st) == 0 ? 0 : IoErrorCodeFromErrno(errno, m_path);
    const bool reading = mode == OpenMode::ReadExisting;
    // Only files are shared out; a device such as /dev/null stays open to every writer.
    if (code == 0 && S_ISREG(st.st_mode))
        code = LockWholeFile(fd.get(), reading ? FileLock::Shared : FileLock::Exclusive)
                   ? 0
                   : IoCode::SharingViolation;
    // No write bit at all is a read-only file, whoever asks to write it.
    if (code == 0 && !reading && !created && S_ISREG(st.st_mode) && HasNoWriteBit(st.st_mode))
        code = IoCode::AccessDenied;
    // Emptied only now that the file is ours alone.
    if (code == 0 && mode == OpenMode::CreateOrTruncate && !created && S_ISREG(st.st_mode) &&
        ::ftruncate(fd.get(), 0) != 0)
        code = IoErrorCodeFromErrno(errno, m_path);
    if (code != 0) {
        fail(code);
        return;
    }
    m_fd = std::move(fd);
    m_created = created;
}

std::size_t FileHandle::read(std::uint8_t* data, std::size_t records) {
    const std::size_t want = records * m_record;
    if (!ready() || !flushWrites()) {
        return 0;
    }
    if (!m_readBuf)
        m_readBuf = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
    std::size_t got = 0;
    while (got < want) {
        if (m_readPos == m_readLen) {
            m_readPos = m_readLen = 0;
            const ssize_t n = ReadAll(m_fd.get(), m_readBuf.get(), kChunk);
            if (n < 0) {
                const int err = errno;
                fail(IoErrorCodeFromErrno(err, m_path));
                return got / m_record;
            }
            if (n == 0)
                break; // end of file
            m_readLen = static_cast<std::size_t>(n);
        }
        const std::size_t take = std::min(want - got, m_readLen - m_readPos);
        std::memcpy(data + got, m_readBuf.get() + m_readPos, take);
        m_readPos += take;
        got += take;
    }
    return got / m_record; // a partial record at the end is not counted
}

std::size_t FileHandle::write(const std::uint8_t* data, std::size_t records) {
    const std::size_t size = records * m_record;
    if (!ready() || !dropReadAhead())
        return 0;
    if (!m_writeBuf)
        m_writeBuf = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t take = std::min(size - done, kChunk - m_writeLen);
        std::memcpy(m_writeBuf.get() + m_writeLen, data + done, take);
        m_writeLen += take;
        done += take;
        if (m_writeLen == kChunk && !flushWrites())
            return 0;
    }
    return records;
}

bool FileHandle::dropReadAhead() {
    if (m_readPos != m_readLen) {
        // Bytes read ahead but not handed out: the file position goes back to the caller's.
        const auto back = static_cast<off_t>(m_readLen - m_readPos);
        if (::lseek(m_fd.get(), -back, SEEK_CUR) < 0)
            return fail(IoErrorCodeFromErrno(errno, m_path));
    }
    m_readPos = m_readLen = 0;
    return true;
}

bool FileHandle::flushWrites() {
    if (m_writeLen == 0)
        return true;
    const off_t start = ::lseek(m_fd.get(), 0, SEEK_CUR);
    int err = 0;
    const bool ok = WriteAll(m_fd.get(), m_writeBuf.get(), m_writeLen, err);
    m_writeLen = 0;
    if (ok)
        return true;
    // Whole blocks only: what this piece wrote before failing is taken back.
    struct stat st {};
    if (start >= 0 && ::fstat(m_fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(m_fd.get(), start) == 0)
        ::lseek(m_fd.get(), start, SEEK_SET);
    return fail(IoErrorCodeFromErrno(err, m_path));
}

void FileHandle::flush() {
    if (ready())
        flushWrites();
}

void FileHandle::sync() {
    if (!ready() || !flushWrites())
        return;
    int done;
    do
        done = ::fsync(m_fd.get());
    while (done != 0 && errno == EINTR);
    if (done != 0 && errno != EINVAL)
        fail(IoErrorCodeFromErrno(errno, m_path));
}

std::int64_t FileHandle::size() {
    if (!ready() || !flushWrites())
        return 0;
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0) {
        fail(IoErrorCodeFromErrno(errno, m_path));
        return 0;
    }
    return static_cast<std::int64_t>(st.st_size) / static_cast<std::int64_t>(m_record);
}

void FileHandle::close() {
    if (m_fd.get() < 0) {
        if (m_error == 0)
            fail(IoCode::FileNotOpen);
        return;
    }
    // The descriptor goes even while an earlier code waits unread: a handle never leaks its
    // file (and its lock). The pending writes go out first.
    const int waiting = m_error;
    const bool checking = m_checking;
    m_checking = false;
    m_error = 0;
    flushWrites();
    m_checking = checking;
    int code = m_error;
    m_error = waiting;
    m_readPos = m_readLen = 0;
    const int closed = m_fd.closeChecked();
    if (closed != 0 && code == 0)
        code = IoErrorCodeFromErrno(closed, m_path);
    if (code != 0 && waiting == 0)
        fail(code);
}

void FileHandle::discardContent() noexcept {
    if (m_fd.get() < 0)
        return;
    m_writeLen = 0;
    m_readPos = m_readLen = 0;
    struct stat st {};
    if (::fstat(m_fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(m_fd.get(), 0) == 0)
        ::lseek(m_fd.get(), 0, SEEK_SET);
}

void FileHandle::releaseNoThrow() noexcept {
    if (m_fd.get() >= 0) {
        int err = 0;
        WriteAll(m_fd.get(), m_writeBuf.get(), m_writeLen, err);
        m_fd.reset();
    }
    m_writeLen = 0;
    m_readPos = m_readLen = 0;
}

bool FileHandle::isRegularFile() const noexcept {
    struct stat st {};
    return m_fd.get() >= 0 && ::fstat(m_fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileHandle::isFileAt(const std::string& path) const noexcept {
    return IsFileAt(m_fd.get(), path);
}

int FileHandle::takeError() noexcept {
    const int code = m_error;
    m_error = 0;
    return code;
}

int OpenExistingUnchecked(FileHandle& file, const std::string& path, std::size_t recordSize,
                          OpenMode mode) {
    file.bind(path);
    file.setChecking(false);
    file.open(mode, recordSize);
    file.setChecking(true);
    return file.takeError();
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& err) {
    return WriteLoop(fd, data, size, nullptr, err);
}

bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset, int& err) {
    return WriteLoop(fd, data, size, &offset, err);
}

ssize_t ReadAll(int fd, void* data, std::size_t size, bool (*stopOnSignal)()) {
    return ReadLoop(fd, static_cast<std::uint8_t*>(data), size, nullptr, stopOnSignal);
}

ssize_t ReadAllAt(int fd, void* data, std::size_t size, off_t offset) {
    return ReadLoop(fd, static_cast<std::uint8_t*>(data), size, &offset, nullptr);
}

bool LockWholeFile(int fd, FileLock kind) {
    struct flock lock {};
    lock.l_type = kind == FileLock::Exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    return errno != EAGAIN && errno != EACCES;
}

bool IsFileAt(int fd, const std::string& path) noexcept {
    struct stat open {};
    struct stat there {};
    return fd >= 0 && ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &there) == 0 &&
           open.st_dev == there.st_dev && open.st_ino == there.st_ino;
}

bool IsSpecialFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace tolvaran
