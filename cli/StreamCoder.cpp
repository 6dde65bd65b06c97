#include "cli/StreamCoder.h"

#include "cli/CliErrors.h"
#include "cli/Fd.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "engine/Errors.h"
#include "engine/ReplaceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

// Fills the buffer as far as the file allows; 0 only at its end.
std::size_t readFull(int fd, std::uint8_t* data, std::size_t size, const std::string& path) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR && !interrupted())
                continue;
            if (interrupted())
                throw Interrupted{};
            throw FileError{path, IoErrorCodeFromErrno(errno, path)};
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The window's file routines lock every file they hold open against other writers. A shared
// lock here keeps them from writing what we read or replace, and shows us when they are
// writing it themselves. False only for such a conflict; a file system without locks is
// no reason to refuse.
bool shareLock(int fd) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    return errno != EAGAIN && errno != EACCES;
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void codeFile(const std::string& source, const std::string& target, const PassCoder& coder,
              std::vector<std::uint8_t>& buffer, Progress& progress) {
    const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = in.get();
    if (fd < 0)
        throw FileError{source, IoErrorCodeFromErrno(errno, source)};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FileError{source, IoErrorCodeFromErrno(errno, source)};
    if (S_ISDIR(st.st_mode))
        throw FileError{source, IoErrorCodeFromErrno(EISDIR, source)};
    // Reading a file that the window holds open is allowed; replacing it is not.
    const bool inPlace = source == target;
    if (!shareLock(fd) && inPlace)
        throw FileError{source, IoCode::SharingViolation};
    const Fd old(inPlace ? -1 : ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (old.get() >= 0 && !shareLock(old.get()))
        throw FileError{target, IoCode::SharingViolation};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<ReplaceFile> out;
    try {
        // A new target gets the source's permission bits less the umask, as cp gives a copy.
        out = std::make_unique<ReplaceFile>(target, st.st_mode & 0777);
    } catch (const EInOutError& e) {
        throw FileError{target, e.code()};
    }

    progress.start(nameOf(source), static_cast<std::uint64_t>(st.st_size));
    std::uint64_t offset = 0;
    for (;;) {
        if (interrupted())
            throw Interrupted{};
        const std::size_t n = readFull(fd, buffer.data(), buffer.size(), source);
        if (n == 0)
            break;
        const std::span<std::uint8_t> piece(buffer.data(), n);
        coder.apply(piece, offset);
        try {
            out->write(piece.data(), piece.size());
        } catch (const EInOutError& e) {
            throw FileError{target, e.code()};
        }
        offset += n;
        progress.update(offset);
    }
    if (interrupted())
        throw Interrupted{};
    try {
        out->commit();
    } catch (const EInOutError& e) {
        throw FileError{target, e.code()};
    }
    progress.finish();
}

} // namespace tolvaran::cli
