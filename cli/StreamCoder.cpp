#include "cli/StreamCoder.h"

#include "cli/CliErrors.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "engine/Errors.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/Translate.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <span>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

// Fills the buffer as far as the file allows; 0 only at its end.
std::size_t ReadFull(int fd, std::uint8_t* data, std::size_t size, const std::string& path) {
    const ssize_t got = ReadAll(fd, data, size);
    if (got < 0)
        throw SystemFileError(path, errno);
    return static_cast<std::size_t>(got);
}

// `waits`: a named pipe's open waits for its writer (Ctrl+C there ends the run like anywhere
// else). Otherwise the open never waits, also when a pipe or a device was put under the name.
int OpenSource(const std::string& path, bool waits) {
    for (;;) {
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (waits ? 0 : O_NONBLOCK));
        if (fd >= 0) {
            if (!waits)
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != EINTR)
            throw SystemFileError(path, errno);
    }
}

// From a pipe or another stream: as much as comes until the buffer is full, or what came
// before the stream paused. While nothing comes, the progress line is redrawn all the same,
// so that it shows what came so far and the rate falling. 0 only at the end.
std::size_t ReadFromStream(int fd, std::uint8_t* data, std::size_t size, const std::string& name,
                           Progress& progress) {
    std::size_t got = 0;
    while (got < size) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(kProgressStall.count()));
        if (ready == 0) {
            if (got > 0)
                return got;
            progress.refresh();
            continue;
        }
        if (ready < 0 && errno != EINTR)
            throw SystemFileError(name, errno, kStandardStream);
        if (ready < 0)
            continue;
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw SystemFileError(name, errno, kStandardStream);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    return got;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TwoFiles::TwoFiles(const std::string& source, const std::string& target)
    : m_source(source), m_target(target) {
    if (source == kStandardStream) {
        if (::fstat(STDIN_FILENO, &m_sourceStat) != 0)
            throw SystemFileError(SourceName(source), errno, source);
    } else if (::stat(source.c_str(), &m_sourceStat) != 0) {
        throw SystemFileError(source, errno);
    } else if (!S_ISFIFO(m_sourceStat.st_mode)) {
        m_in.reset(OpenSource(source, false));
        // The checks hold for the file open from here on.
        if (::fstat(m_in.get(), &m_sourceStat) != 0)
            throw SystemFileError(source, errno);
        if (!S_ISREG(m_sourceStat.st_mode))
            throw FileError{source, IoCode::NotAFile, Tr("ist keine gewöhnliche Datei")};
    }
    // A pipe has no writer of ours to wait for.
    const int in = source == kStandardStream ? STDIN_FILENO : m_in.get();
    if (S_ISREG(m_sourceStat.st_mode) && !LockWholeFile(in, FileLock::Shared))
        throw FileError{SourceName(source), IoCode::SharingViolation};

    if (target == kStandardStream)
        return;
    try {
        m_place = std::make_unique<ReplacePlace>(target);
    } catch (const EInOutError& e) {
        throw EngineFileError(target, e);
    }
    // Replacing a file that one of our programs holds is refused.
    if (m_place->oldFile() >= 0 && !LockWholeFile(m_place->oldFile(), FileLock::Shared))
        throw FileError{target, IoCode::SharingViolation};
}

std::optional<std::uint64_t> TwoFiles::sourceLength() const {
    if (!S_ISREG(m_sourceStat.st_mode))
        return std::nullopt;
    const off_t at = m_source == kStandardStream ? ::lseek(STDIN_FILENO, 0, SEEK_CUR) : 0;
    if (at < 0 || at > m_sourceStat.st_size)
        return std::nullopt;
    return static_cast<std::uint64_t>(m_sourceStat.st_size - at);
}

// A named pipe is opened only now, and must still be the one checked.
int TwoFiles::sourceFd() {
    if (m_source == kStandardStream)
        return STDIN_FILENO;
    if (m_in.get() < 0) {
        m_in.reset(OpenSource(m_source, true));
        struct stat now {};
        if (::fstat(m_in.get(), &now) != 0)
            throw SystemFileError(m_source, errno);
        if (!SameFile(now, m_sourceStat))
            throw FileError{m_source, IoCode::FileReplaced};
    }
    return m_in.get();
}

void CodeFile(TwoFiles& files, const PassCoder& coder, std::vector<std::uint8_t>& buffer,
              Progress& progress) {
    const std::string& source = files.m_source;
    const std::string& target = files.m_target;
    const int fd = files.sourceFd();
    const struct stat& st = files.m_sourceStat;
    const bool sized = S_ISREG(st.st_mode);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<ReplaceFile> out;
    try {
        // A new target gets the source's permission bits less the umask, as cp gives a copy.
        if (files.m_place)
            out = std::make_unique<ReplaceFile>(std::move(*files.m_place), st.st_mode & 0777);
    } catch (const EInOutError& e) {
        FileError error = EngineFileError(target, e);
        // A folder that takes no new file (as under /proc) says so: no file was missing.
        if (e.systemError() == ENOENT)
            error.text = Filled(Tr("lässt sich dort nicht anlegen (das System meldet: %1)"),
                                SystemSays(ENOENT));
        throw error;
    }

    progress.start(std::string(NameOf(SourceName(source))),
                   sized ? std::optional<std::uint64_t>(st.st_size) : std::nullopt);
    std::uint64_t offset = 0;
    for (;;) {
        const std::size_t n =
            sized ? ReadFull(fd, buffer.data(), buffer.size(), SourceName(source))
                  : ReadFromStream(fd, buffer.data(), buffer.size(), SourceName(source), progress);
        if (n == 0)
            break;
        const std::span<std::uint8_t> piece(buffer.data(), n);
        coder.apply(piece, offset);
        try {
            if (out)
                out->write(piece.data(), piece.size());
        } catch (const EInOutError& e) {
            throw EngineFileError(target, e);
        }
        // Standard output takes the coded bytes as they come; nothing there can be taken back.
        if (int err = 0; !out && !WriteAll(STDOUT_FILENO, piece.data(), piece.size(), err))
            throw SystemFileError(TargetName(target), err, kStandardStream);
        offset += n;
        progress.update(offset);
    }
    try {
        if (out)
            out->commit();
    } catch (const EInOutError& e) {
        throw EngineFileError(target, e);
    }
    progress.finish();
}

} // namespace tolvaran::cli
