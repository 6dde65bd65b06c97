#include "engine/ReplaceFile.h"

#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/ReadOnly.h"
#include "engine/RunSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

ReplaceFile::ReplaceFile(const std::string& path, mode_t newFileMode) : m_path(path) {
    m_target = ResolvePath(path);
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
    // the folder (a link, a file) is ever opened. Readable by us alone until it is complete.
    // The name is shortened so that the temporary name stays within the system's limit.
    const std::string stem =
        FolderOf(m_target) + "/." + std::string(NameOf(m_target).substr(0, 200)) + ".";
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temporary = stem + RandomSuffix();
        m_fd = CreateRemovedOnSignal(AT_FDCWD, m_temporary, O_WRONLY, 0600, m_onSignal);
        if (m_fd < 0 && (errno != EEXIST || attempt > 100)) {
            const int err = errno;
            m_temporary.clear();
            fail(err);
        }
    }
    m_exists = exists;
    m_old = old;
    m_newMode = NewFileMode(newFileMode);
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
    int err = 0;
    if (!WriteAll(m_fd, data, size, err))
        fail(err);
}

void ReplaceFile::commit() {
    if (m_fd < 0 || m_committed)
        throw EInOutError(IoCode::FileNotOpen);
    // The old file's owner only where we may (root), as any editor would; the mode after it,
    // as chown clears set-id bits.
    if (m_exists && ::fchown(m_fd, m_old.st_uid, m_old.st_gid) != 0) {
        // An ordinary user keeps the new file as their own.
    }
    if (::fchmod(m_fd, m_exists ? m_old.st_mode & 07777 : m_newMode) != 0)
        fail(errno);
    if (::fsync(m_fd) != 0)
        fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        fail(errno);
    m_committed = true;
    m_onSignal.release();

    // The rename reaches the disk with the folder's own flush. Its failure is not reported:
    // the new content is in place now, and an error here would make the user code the file
    // a second time.
    SyncFolderOf(m_target);
}

} // namespace tolvaran
