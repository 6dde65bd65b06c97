#include "cli/StreamCoder.h"

#include "cli/CliErrors.h"
#include "cli/Fd.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "engine/Errors.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/ReplaceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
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
            if (errno == EINTR)
                continue;
            throw FileError{path, IoErrorCodeFromErrno(errno, path)};
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Opening a pipe waits for its writer (Ctrl+C there ends the run like anywhere else).
int openSource(const std::string& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != EINTR)
            throw FileError{path, IoErrorCodeFromErrno(errno, path)};
    }
}

} // namespace

void codeFile(const std::string& source, const std::string& target, const PassCoder& coder,
              std::vector<std::uint8_t>& buffer, Progress& progress) {
    const bool fromStdin = source == kStandardStream, toStdout = target == kStandardStream;
    const Fd in(fromStdin ? -1 : openSource(source));
    const int fd = fromStdin ? STDIN_FILENO : in.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FileError{sourceName(source), IoErrorCodeFromErrno(errno, source)};
    // Checked again on the open file: the name may stand for something else by now.
    if (!fromStdin && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        throw FileError{source, IoCode::NotAFile, "ist keine gewöhnliche Datei"};
    const bool sized = S_ISREG(st.st_mode);
    // The window's file routines lock every file they hold open against other writers. A
    // shared lock keeps them from writing what we read or replace. Reading a file that they
    // hold already is allowed; replacing it is not.
    [[maybe_unused]] const bool sourceShared = LockWholeFile(fd, FileLock::Shared);
    const Fd old(toStdout ? -1 : ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (old.get() >= 0 && !LockWholeFile(old.get(), FileLock::Shared))
        throw FileError{target, IoCode::SharingViolation};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<ReplaceFile> out;
    try {
        // A new target gets the source's permission bits less the umask, as cp gives a copy.
        if (!toStdout)
            out = std::make_unique<ReplaceFile>(target, st.st_mode & 0777);
    } catch (const EInOutError& e) {
        throw FileError{target, e.code()};
    }

    progress.start(std::string(NameOf(sourceName(source))),
                   sized ? std::optional<std::uint64_t>(st.st_size) : std::nullopt);
    std::uint64_t offset = 0;
    for (;;) {
        const std::size_t n = readFull(fd, buffer.data(), buffer.size(), sourceName(source));
        if (n == 0)
            break;
        const std::span<std::uint8_t> piece(buffer.data(), n);
        coder.apply(piece, offset);
        try {
            if (out)
                out->write(piece.data(), piece.size());
        } catch (const EInOutError& e) {
            throw FileError{target, e.code()};
        }
        // Standard output takes the coded bytes as they come; nothing there can be taken back.
        if (int err = 0; !out && !WriteAll(STDOUT_FILENO, piece.data(), piece.size(), err))
            throw FileError{targetName(target), IoErrorCodeFromErrno(err, kStandardStream)};
        offset += n;
        progress.update(offset);
    }
    try {
        if (out)
            out->commit();
    } catch (const EInOutError& e) {
        throw FileError{target, e.code()};
    }
    progress.finish();
}

} // namespace tolvaran::cli
