#include "cli/InPlaceRun.h"

#include "cli/Progress.h"
#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/HotZone.h"
#include "engine/Paths.h"
#include "engine/ReadOnly.h"

#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

std::uint64_t sizeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    return 0;
}

// The file, opened once for the whole run: links resolved, the last one never followed, a
// regular file with a write bit, locked as the window locks it.
Fd openForZone(const std::string& path, const std::string& resolved) {
    Fd fd(::open(resolved.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0)
        throw EInOutError(IoErrorCodeFromErrno(errno, path));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw EInOutError(IoErrorCodeFromErrno(errno, path));
    if (!S_ISREG(st.st_mode) || HasNoWriteBit(st.st_mode))
        throw EInOutError(IoErrorCodeFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EACCES, path));
    if (!LockWholeFile(fd.get(), FileLock::Exclusive))
        throw EInOutError(IoCode::SharingViolation);
    return fd;
}

// A file larger than a group: through the moving hot zone, each byte written once.
InPlaceOutcome codeThroughZone(const std::string& path, Direction direction, const PassCoder& coder,
                               Progress& progress) {
    InPlaceOutcome outcome;
    std::string resolved = ResolvePath(path);
    if (resolved.empty())
        resolved = path;
    try {
        const Fd fd = openForZone(path, resolved);
        const std::uint64_t size = sizeOf(resolved);
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        progress.start(std::string(NameOf(path)), size);
        outcome.warning = CodeThroughHotZone(
            fd.get(), resolved, direction,
            [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                if (ReadAllAt(fd.get(), out.data(), out.size(), static_cast<off_t>(offset)) !=
                    static_cast<ssize_t>(out.size()))
                    throw EInOutError(IoErrorCodeFromErrno(errno != 0 ? errno : EIO, path));
                coder.apply(out, offset);
            },
            [&](std::uint64_t done) { progress.update(done); });
        progress.finish();
        outcome.state = InPlaceOutcome::State::Coded;
    } catch (const EInOutError& e) {
        progress.finish();
        const bool kept = dynamic_cast<const EPartlyCoded*>(&e) != nullptr;
        outcome.state =
            kept ? InPlaceOutcome::State::JournalKept : InPlaceOutcome::State::Unchanged;
        outcome.code = e.code();
        outcome.message = e.what();
    }
    return outcome;
}

} // namespace

std::vector<InPlaceOutcome> codeInPlace(const std::vector<std::string>& files, Direction direction,
                                        const PassCoder& coder, std::vector<std::uint8_t>& buffer,
                                        Progress& progress) {
    // Large files go through the hot zone, one by one; the rest in groups with a journal.
    std::vector<std::string> grouped;
    std::vector<std::size_t> groupedAt;
    std::vector<InPlaceOutcome> outcomes(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (sizeOf(files[i]) <= kHotZoneAbove) {
            grouped.push_back(files[i]);
            groupedAt.push_back(i);
        }
    std::vector<InPlaceOutcome> groupOutcomes = CodeFilesInPlace(grouped, [&](InPlaceFile& file) {
        const int fd = file.descriptor();
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            throw EInOutError(IoErrorCodeFromErrno(errno, file.path()));
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > buffer.size()) // one read takes a smaller file whole
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        progress.start(std::string(NameOf(file.path())), size);
        std::uint64_t offset = 0;
        for (;;) {
            const ssize_t n =
                ReadAllAt(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (n < 0) {
                const int code = IoErrorCodeFromErrno(errno, file.path());
                progress.finish();
                throw EInOutError(code);
            }
            if (n == 0)
                break;
            const std::span<std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(n));
            coder.apply(piece, offset);
            file.write(piece.data(), piece.size());
            offset += piece.size();
            progress.update(offset);
        }
        progress.finish();
    });
    for (std::size_t g = 0; g < groupedAt.size(); ++g)
        outcomes[groupedAt[g]] = std::move(groupOutcomes[g]);
    for (std::size_t i = 0, g = 0; i < files.size(); ++i) {
        if (g < groupedAt.size() && groupedAt[g] == i) {
            ++g;
            continue;
        }
        outcomes[i] = codeThroughZone(files[i], direction, coder, progress);
    }
    return outcomes;
}

} // namespace tolvaran::cli
