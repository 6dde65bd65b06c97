#include "cli/InPlaceRun.h"

#include "cli/Progress.h"
#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/HotZone.h"
#include "engine/Paths.h"
#include "engine/ReadOnly.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

// The file held since its checks, for the whole run: a regular file with a write bit, locked
// as the window locks it. Returns its size.
std::uint64_t LockForZone(const HeldFile& file) {
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0)
        throw SystemFailure(errno, file.path);
    if (!S_ISREG(st.st_mode) || HasNoWriteBit(st.st_mode))
        throw SystemFailure(S_ISDIR(st.st_mode) ? EISDIR : EACCES, file.path);
    if (!LockWholeFile(file.fd.get(), FileLock::Exclusive))
        throw EInOutError(IoCode::SharingViolation);
    return static_cast<std::uint64_t>(st.st_size);
}

// A file larger than a group: through the moving hot zone, each byte written once.
// The batch's list names it as about to be coded before the first zone is written, and as
// coded before its record goes.
InPlaceOutcome CodeThroughZone(const HeldFile& file, Direction direction, const PassCoder& coder,
                               Progress& progress, BatchRecords& notes) {
    InPlaceOutcome outcome;
    const std::string& path = file.path;
    const int fd = file.fd.get();
    const std::string& real = file.resolved.empty() ? path : file.resolved;
    try {
        const std::uint64_t size = LockForZone(file);
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            notes.expect(FolderOf(real), {JournalFileOf(st, real)});
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        progress.start(std::string(NameOf(path)), size);
        outcome.warning = CodeThroughHotZone(
            fd, real, direction,
            [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                if (ReadAllAt(fd, out.data(), out.size(), static_cast<off_t>(offset)) !=
                    static_cast<ssize_t>(out.size()))
                    throw SystemFailure(errno != 0 ? errno : EIO, path);
                coder.apply(out, offset);
            },
            [&](std::uint64_t done) { progress.update(done); }, {},
            [&] {
                const std::optional<CodedFile> coded = CodedFileOf(fd, real);
                return coded && notes.add(FolderOf(real), {*coded});
            });
        progress.finish();
        outcome.state = InPlaceOutcome::State::Coded;
    } catch (const EInOutError& e) {
        progress.finish();
        const bool kept = dynamic_cast<const EPartlyCoded*>(&e) != nullptr;
        outcome.state =
            kept ? InPlaceOutcome::State::JournalKept : InPlaceOutcome::State::Unchanged;
        outcome.code = e.code();
        outcome.systemError = e.systemError();
        outcome.message = e.what();
    }
    return outcome;
}

std::uint64_t HeldSize(const HeldFile& file) {
    struct stat st {};
    if (::fstat(file.fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    return 0;
}

} // namespace

std::vector<InPlaceOutcome> CodeInPlace(std::vector<HeldFile> files, Direction direction,
                                        const PassCoder& coder, std::vector<std::uint8_t>& buffer,
                                        Progress& progress) {
    // Large files go through the hot zone, one by one; the rest in groups with a journal.
    std::vector<HeldFile> grouped;
    std::vector<HeldFile> zoned;
    std::vector<std::size_t> groupedAt;
    std::vector<std::size_t> zonedAt;
    std::vector<InPlaceOutcome> outcomes(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const bool large = HeldSize(files[i]) > kHotZoneAbove;
        (large ? zonedAt : groupedAt).push_back(i);
        (large ? zoned : grouped).push_back(std::move(files[i]));
    }
    // Until a batch ends, it notes what it is about to code and what it coded (see
    // BatchRecord.h), its large files and its groups alike, so that a kill at any point, and
    // whatever recover finishes after it, leaves every coded file named.
    BatchRecords notes(files.size() > 1 ? BatchDirectionOf(direction == Direction::Encode)
                                        : BatchDirection::None);
    for (std::size_t z = 0; z < zonedAt.size(); ++z)
        outcomes[zonedAt[z]] = CodeThroughZone(zoned[z], direction, coder, progress, notes);
    std::vector<InPlaceOutcome> groupOutcomes =
        CodeFilesInPlace(std::move(grouped), &notes, [&](InPlaceFile& file) {
            const int fd = file.descriptor();
            // The size it had when it was opened: bytes a writer adds or takes away meanwhile
            // change its size or change time, and then the overwrite refuses it.
            const std::uint64_t size = file.startState().size;
            if (size > buffer.size()) // one read takes a smaller file whole
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            progress.start(std::string(NameOf(file.path())), size);
            std::uint64_t offset = 0;
            while (offset < size) {
                const auto want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
                const ssize_t n = ReadAllAt(fd, buffer.data(), want, static_cast<off_t>(offset));
                if (n < 0) {
                    const EInOutError failure = SystemFailure(errno, file.path());
                    progress.finish();
                    throw failure;
                }
                if (n == 0)
                    break; // shorter than when it was opened: the overwrite refuses it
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
    return outcomes;
}

} // namespace tolvaran::cli
