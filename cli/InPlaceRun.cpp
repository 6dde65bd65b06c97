#include "cli/InPlaceRun.h"

#include "cli/Progress.h"
#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran::cli {

std::vector<InPlaceOutcome> codeInPlace(std::vector<HeldFile> files, const PassCoder& coder,
                                        std::vector<std::uint8_t>& buffer, Progress& progress,
                                        BatchDirection direction) {
    return CodeFilesInPlace(std::move(files), direction, [&](InPlaceFile& file) {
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
}

} // namespace tolvaran::cli
