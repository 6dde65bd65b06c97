#include "engine/ReplaceFile.h"

#include "engine/Errors.h"
#include "engine/Paths.h"
#include "engine/ReadOnly.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

namespace {

// realpath() of the folder, joined with the name: for a file that does not exist yet.
// Returns an empty string with errno set on failure.
std::string resolveFolder(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(FolderOf(path).c_str(), buffer) == nullptr)
        return {};
    std::string joined(buffer);
    if (joined != "/")
        joined += '/';
    joined += NameOf(path);
    return joined;
}

// The file that `path` finally names. A link whose target does not exist yet is followed, so
// that the new file appears where the link points and the link stays a link.
std::string resolve(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr)
        return buffer;
    if (errno != ENOENT)
        return {};
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return resolveFolder(current);
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (n < 0)
            return {};
        std::string link(buffer, static_cast<std::size_t>(n));
        current = (!link.empty() && link[0] == '/') ? link : FolderOf(current) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

std::string randomSuffix() {
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[12];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // No entropy source: the exclusive creation still keeps us safe, only less
            // unguessable; mix in what the process has.
            for (auto& b : bytes)
                b = static_cast<unsigned char>(std::rand());
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string suffix;
    for (const unsigned char b : bytes)
        suffix += alphabet[b % (sizeof alphabet - 1)];
    return suffix;
}

} // namespace

ReplaceFile::ReplaceFile(const std::string& path) : m_path(path) {
    m_target = resolve(path);
    if (m_target.empty())
        fail(errno);

    struct stat old {};
    const bool exists = ::stat(m_target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        fail(errno);
    if (exists) {
        if (S_ISDIR(old.st_mode))
            fail(EISDIR);
        if (!S_ISREG(old.st_mode) || IsReadOnlyFile(m_target))
            fail(EACCES);
    }

    // Exclusive creation under an unguessable name: nothing that someone else prepared in
    // the folder (a link, a file) is ever opened. A new file gets 0666 less the umask.
    const mode_t createMode = exists ? S_IRUSR | S_IWUSR : 0666;
    // The name is shortened so that the temporary name stays within the system's limit.
    const std::string stem =
        FolderOf(m_target) + "/." + std::string(NameOf(m_target).substr(0, 200)) + ".";
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temporary = stem + randomSuffix();
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (m_fd < 0 && (errno != EEXIST || attempt > 100)) {
            const int err = errno;
            m_temporary.clear();
            fail(err);
        }
    }
    if (exists) {
        // The owner only where we may (root); the mode after it, as chown clears set-id bits.
        if (::fchown(m_fd, old.st_uid, old.st_gid) != 0) {
            // An ordinary user keeps the new file as their own, as any editor would.
        }
        if (::fchmod(m_fd, old.st_mode & 07777) != 0) {
            // The destructor does not run for a constructor that throws: tidy up here.
            const int err = errno;
            ::close(m_fd);
            ::unlink(m_temporary.c_str());
            fail(err);
        }
    }
}

ReplaceFile::~ReplaceFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

void ReplaceFile::fail(int err) const {
    throw EInOutError(IoErrorCodeFromErrno(err, m_path));
}

void ReplaceFile::write(const std::uint8_t* data, std::size_t size) {
    if (m_fd < 0 || m_committed)
        throw EInOutError(IoCode::FileNotOpen);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            fail(ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void ReplaceFile::commit() {
    if (m_fd < 0 || m_committed)
        throw EInOutError(IoCode::FileNotOpen);
    if (::fsync(m_fd) != 0)
        fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        fail(errno);
    m_committed = true;

    // The rename reaches the disk with the folder's own flush. Its failure is not reported:
    // the new content is in place now, and an error here would make the user code the file
    // a second time.
    const int folder = ::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        if (::fsync(folder) != 0) {
            // See above: nothing to undo, nothing the user could do.
        }
        ::close(folder);
    }
}

} // namespace tolvaran
