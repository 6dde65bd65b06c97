/*
 * Opens a path for display, checks its type on the open descriptor, then fills the caller's buffer
 * and probes for more.
 */
#include "engine/ShownFile.h"

#include "engine/FileRoutines.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvaran {

ShowOpen OpenToShow(const std::string& path, Fd& file) {
    // O_NONBLOCK keeps a pipe without a writer from blocking here, before fstat can reject it.
    Fd opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened.get() < 0)
        return ShowOpen::Failed;
    struct stat st {};
    if (::fstat(opened.get(), &st) != 0)
        return ShowOpen::Failed;
    if (!S_ISREG(st.st_mode))
        return ShowOpen::NoFile;
    file = std::move(opened);
    return ShowOpen::Opened;
}

FileHead ReadFileHead(const std::string& path, std::span<char> head) {
    FileHead result;
    Fd in;
    result.open = OpenToShow(path, in);
    if (result.open != ShowOpen::Opened)
        return result;
    const ssize_t got = ReadAll(in.get(), head.data(), head.size());
    // One byte beyond the buffer tells whether the file goes on.
    char beyond = 0;
    // A 4096-byte file in a 4096-byte buffer gives got 4096 and after 0, so `more` stays false.
    const ssize_t after =
        got == static_cast<ssize_t>(head.size()) ? ReadAll(in.get(), &beyond, 1) : 0;
    // A failed probe also discards the head: length stays 0.
    if (got < 0 || after < 0) {
        result.open = ShowOpen::Failed;
        return result;
    }
    result.length = static_cast<std::size_t>(got);
    result.more = after > 0;
    return result;
}

} // namespace tolvaran
