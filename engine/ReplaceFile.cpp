#include "engine/ReplaceFile.h"

#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/FileSystem.h"
#include "engine/Paths.h"
#include "engine/ReadOnly.h"
#include "engine/RunSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvaran {

namespace {

// The start of a temporary name beside `name`, shortened so that the whole name stays within
// the system's limit.
std::string TemporaryStem(const std::string& name) {
    std::string stem(1, '.');
    stem.append(name, 0, 200);
    stem.push_back('.');
    return stem;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The one name a temporary file beside `name` gets, so that one that a power cut left behind
// (where a file system has no unnamed files, or between its naming and the rename) is found
// again by the next run on the same file. A random name only where this one is taken.
std::string TemporaryName(const std::string& name) {
    return TemporaryStem(name) + "tolvaran-tmp";
}

// Exactly what a run creates as its temporary file, until the rename.
bool MadeByUs(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0600;
}

// A run holds its temporary file under an exclusive lock while it lives.
void MarkLive(int fd) noexcept {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock); // without a lock service it cannot be told apart: kept
}

// Removes the temporary file that an earlier run on this target left under `name` when its
// machine went down: only one that is exactly what we create and that no live run holds;
// anything else under the name (a link, a folder, a file with more links, another's or with
// other permissions, one that cannot be locked) stays as it is.
void RemoveLeftover(int folder, const std::string& name) noexcept {
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !MadeByUs(named))
        return;
    const Fd fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0 || !SameFile(held, named) || !MadeByUs(held))
        return;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0)
        return;
    // Whoever could put another file under the name meanwhile may remove it anyway.
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, held))
        ::unlinkat(folder, name.c_str(), 0);
}

} // namespace

ReplacePlace::ReplacePlace(const std::string& path) : m_path(path) {
    RefuseForeignLink(path);
    m_target = ResolvePath(path);
    if (m_target.empty()) {
        // A link into a folder that does not exist is told as for that folder.
        const int err = errno;
        const std::string end = LinkEnd(path);
        throw SystemFailure(err, end.empty() ? path : end);
    }
    m_name = std::string(NameOf(m_target));
    m_folder.reset(::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_folder.get() < 0)
        fail(errno);
    m_exists = ::fstatat(m_folder.get(), m_name.c_str(), &m_old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!m_exists && errno != ENOENT)
        fail(errno);
    if (!m_exists)
        return;
    if (S_ISDIR(m_old.st_mode))
        fail(EISDIR);
    if (!S_ISREG(m_old.st_mode) || IsReadOnlyFile(m_target))
        fail(EACCES);
    // Never waits and never follows a link put there meanwhile; a file we may write but not
    // read is simply not held.
    m_oldFile.reset(::openat(m_folder.get(), m_name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (m_oldFile.get() >= 0 && (::fstat(m_oldFile.get(), &held) != 0 || !SameFile(held, m_old)))
        throw EInOutError(IoCode::FileReplaced);
}

void ReplacePlace::fail(int err) const {
    throw SystemFailure(err, m_path);
}

bool ReplacePlace::unchanged() const noexcept {
    struct stat now {};
    if (::fstatat(m_folder.get(), m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return !m_exists && errno == ENOENT;
    return m_exists && SameFile(now, m_old);
}

ReplaceFile::ReplaceFile(const std::string& path, mode_t newFileMode)
    : ReplaceFile(ReplacePlace(path), newFileMode) {}

ReplaceFile::ReplaceFile(ReplacePlace&& place, mode_t newFileMode) : m_place(std::move(place)) {
    if (!m_place.unchanged())
        throw EInOutError(IoCode::FileReplaced);
    m_newMode = NewFileMode(newFileMode);
    const int folder = m_place.folder();
    RemoveLeftover(folder, TemporaryName(m_place.name()));
    // Without a name, nothing is left should the process be killed before the rename.
    m_fd.reset(OpenUnnamedFile(folder, O_WRONLY, 0600));
    if (m_fd.get() >= 0) {
        m_unnamed = true;
        MarkLive(m_fd.get());
        return;
    }
    // Where the file system has no unnamed files: exclusive creation, so that nothing someone
    // else prepared in the folder (a link, a file) is ever opened.
    m_fd.reset(CreateRemovedOnSignalUnderFreeName(folder, temporaryNameFor(), O_WRONLY, 0600,
                                                  m_onSignal, m_temporary));
    if (m_fd.get() < 0)
        fail(errno);
    MarkLive(m_fd.get());
}

std::function<std::string(int)> ReplaceFile::temporaryNameFor() const {
    return [name = TemporaryName(m_place.name()), stem = TemporaryStem(m_place.name())](
               int attempt) { return attempt == 0 ? name : stem + RandomSuffix(); };
}

ReplaceFile::~ReplaceFile() {
    m_fd.reset();
    if (!m_committed && !m_temporary.empty())
        ::unlinkat(m_place.folder(), m_temporary.c_str(), 0);
}

void ReplaceFile::fail(int err) const {
    throw SystemFailure(err, m_place.path());
}

void ReplaceFile::write(const std::uint8_t* data, std::size_t size) {
    if (m_fd.get() < 0 || m_committed)
        throw EInOutError(IoCode::FileNotOpen);
    int err = 0;
    if (!WriteAll(m_fd.get(), data, size, err))
        fail(err);
}

void ReplaceFile::linkUnnamed() {
    const auto nameFor = temporaryNameFor();
    for (int attempt = 0;; ++attempt) {
        const std::string name = nameFor(attempt);
        if (LinkUnnamedFile(m_fd.get(), m_place.folder(), name) == 0) {
            m_temporary = name;
            m_unnamed = false;
            m_onSignal = SignalCleanup::removeFile(m_place.folder(), name, m_fd.get());
            return;
        }
        if (errno != EEXIST || attempt > 100)
            fail(errno);
    }
}

void ReplaceFile::commit() {
    if (m_fd.get() < 0 || m_committed)
        throw EInOutError(IoCode::FileNotOpen);
    // The old file's owner only where we may (root), as any editor would; the mode after it,
    // as chown clears set-id bits.
    if (m_place.exists() && ::fchown(m_fd.get(), m_place.old().st_uid, m_place.old().st_gid) != 0) {
        // An ordinary user keeps the new file as their own.
    }
    // The content reaches the disk before any name leads to it.
    if (::fsync(m_fd.get()) != 0)
        fail(errno);
    if (m_unnamed)
        linkUnnamed();
    if (!m_place.unchanged())
        throw EInOutError(IoCode::FileReplaced);
    if (::renameat(m_place.folder(), m_temporary.c_str(), m_place.folder(),
                   m_place.name().c_str()) != 0)
        fail(errno);
    m_committed = true;
    m_onSignal.release();

    // Readable by us alone up to here. What follows is not reported as a failure: the new
    // content is in place now, and an error would make the user code the file a second time.
    // The rename reaches the disk before the mode changes: a power cut between them must not
    // leave the temporary name with a mode by which the next run could not know it as ours.
    ::fsync(m_place.folder());
    // A mode that could not be set leaves the file the more private.
    const mode_t mode = m_place.exists() ? m_place.old().st_mode & 07777 : m_newMode;
    struct stat now {};
    if (::fstat(m_fd.get(), &now) == 0 && (now.st_mode & 07777) != mode &&
        ::fchmod(m_fd.get(), mode) == 0)
        ::fsync(m_fd.get());
    m_fd.reset();
}

} // namespace tolvaran
