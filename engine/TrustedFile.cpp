#include "engine/TrustedFile.h"

#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/FileRoutines.h"
#include "engine/FileSystem.h"
#include "engine/Translate.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tolvaran {

namespace {

std::string ModeText(mode_t mode) {
    std::string text = "0000";
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
        mode >>= 3;
    }
    return text;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The part of a file's name that names of ours carry.
constexpr std::size_t kNameKept = 180;

} // namespace

std::string NameBeside(std::string_view fileName, std::string_view suffix) {
    std::string name = ".";
    name += fileName.substr(0, kNameKept);
    name += suffix;
    return name;
}

std::string NameElsewhere(dev_t device, ino_t inode, std::string_view fileName,
                          std::string_view suffix) {
    std::string name = std::to_string(device) + "-" + std::to_string(inode) + "-";
    name += fileName.substr(0, kNameKept);
    name += suffix;
    return name;
}

std::string DistrustOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return Tr("es ist eine symbolische Verknüpfung");
    if (!S_ISREG(st.st_mode))
        return Tr("es ist keine gewöhnliche Datei");
    if (st.st_uid != ::geteuid())
        return Filled(Tr("es gehört einem anderen Benutzer (Benutzernummer %1)"),
                      std::to_string(st.st_uid));
    if (st.st_nlink != 1)
        return Filled(Tr("die Datei hat %1 Namen (harte Verknüpfungen); ein Journal hat genau "
                         "einen"),
                      std::to_string(st.st_nlink));
    if ((st.st_mode & 077) != 0)
        return Filled(Tr("auch andere Benutzer dürfen es lesen oder schreiben (Rechte %1)"),
                      ModeText(st.st_mode & 07777));
    return {};
}

namespace {

// Flushes the folder open on `folderFd`: 0, or the errno. A folder that cannot be flushed
// (some file systems refuse) has its names on the disk by the file system's own rule.
int FlushFolder(int folderFd) {
    return ::fsync(folderFd) == 0 || errno == EINVAL ? 0 : errno;
}

// Locks the new file open on `fd`, mode 0600 whatever the umask took: 0 or the errno.
int MakeOurs(int fd) {
    if (::fchmod(fd, 0600) != 0)
        return errno;
    // EAGAIN: a look-up took a temporary name for a left-over one in the instant between.
    return LockWholeFile(fd, FileLock::Exclusive) ? 0 : EAGAIN;
}

// Creates `name` exclusively and takes it as ours; -1 with errno.
int CreateNamed(int folderFd, const std::string& name, SignalCleanup& cleanup) {
    Fd fd(CreateRemovedOnSignal(folderFd, name, O_RDWR, 0600, cleanup));
    if (fd.get() < 0)
        return -1;
    int err = MakeOurs(fd.get());
    if (err == 0 && !StillNamed(folderFd, name, fd.get()))
        err = EEXIST; // taken away by such a look-up: the name is someone else's now
    if (err != 0) {
        cleanup.release();
        fd.reset();
        errno = err;
        return -1;
    }
    return fd.release();
}

} // namespace

void UnnamedTrustedFile::dropTemporary() noexcept {
    if (!temporary.empty() && fd.get() >= 0 && folder.get() >= 0 &&
        StillNamed(folder.get(), temporary, fd.get()))
        ::unlinkat(folder.get(), temporary.c_str(), 0);
    onSignal.release();
    temporary.clear();
    folder.reset();
}

bool CreateUnnamedTrustedFile(int folderFd, const std::string& name, UnnamedTrustedFile& file) {
    file.dropTemporary();
    file.fd.reset(OpenUnnamedFile(folderFd, O_RDWR, 0600));
    if (file.fd.get() >= 0) {
        if (const int err = MakeOurs(file.fd.get())) {
            file.fd.reset();
            errno = err;
            return false;
        }
        return true;
    }
    const std::string temporary = name + kTemporarySuffix;
    int made = CreateNamed(folderFd, temporary, file.onSignal);
    if (made < 0 && errno == EEXIST) {
        // Left by a run that a power cut ended before it was named: never a record of anything.
        TrustedOpen left = OpenTrustedFile(folderFd, temporary, temporary);
        if (left.state == TrustedOpen::State::Trusted &&
            RemoveTrustedFile(folderFd, temporary, left.fd.get()) == 0) {
            left.fd.reset();
            made = CreateNamed(folderFd, temporary, file.onSignal);
        } else {
            errno = left.state == TrustedOpen::State::Locked ? EAGAIN : EEXIST;
        }
    }
    if (made < 0)
        return false;
    file.fd.reset(made);
    file.temporary = temporary;
    file.folder.reset(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    return true;
}

int NameTrustedFile(int folderFd, UnnamedTrustedFile& file, const std::string& name,
                    SignalCleanup& cleanup) {
    // Whole on the disk before any name leads to it.
    if (::fsync(file.fd.get()) != 0)
        return errno;
    // Registered before the name exists: until then it finds no name of ours to remove.
    SignalCleanup named = SignalCleanup::removeFile(folderFd, name, file.fd.get());
    if (file.temporary.empty()) {
        if (LinkUnnamedFile(file.fd.get(), folderFd, name) != 0)
            return errno;
    } else if (::renameat2(folderFd, file.temporary.c_str(), folderFd, name.c_str(),
                           RENAME_NOREPLACE) != 0) {
        // A file system that knows no such rename still refuses a link to a taken name.
        if (errno != EINVAL ||
            ::linkat(folderFd, file.temporary.c_str(), folderFd, name.c_str(), 0) != 0)
            return errno;
        if (::unlinkat(folderFd, file.temporary.c_str(), 0) != 0) {
            const int err = errno;
            ::unlinkat(folderFd, name.c_str(), 0);
            return err;
        }
    }
    file.temporary.clear();
    file.dropTemporary();
    if (const int err = FlushFolder(folderFd)) {
        if (StillNamed(folderFd, name, file.fd.get()))
            ::unlinkat(folderFd, name.c_str(), 0);
        return err;
    }
    cleanup = std::move(named);
    return 0;
}

int CreateTrustedFile(int folderFd, const std::string& name, SignalCleanup& cleanup) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    UnnamedTrustedFile file;
    if (!CreateUnnamedTrustedFile(folderFd, name, file))
        return -1;
    if (const int err = NameTrustedFile(folderFd, file, name, cleanup)) {
        errno = err;
        return -1;
    }
    return file.fd.release();
}

bool NameTaken(const std::string& folder, const std::string& name) {
    struct stat st {};
    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
    // Anything but a plain "not there" is for OpenTrustedFile to look at and name.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool FolderNames::taken(const std::string& folder, const std::string& name) {
    auto it = m_folders.find(folder);
    if (it == m_folders.end()) {
        std::optional<std::set<std::string>> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            names.emplace();
            errno = 0;
            while (const dirent* entry = ::readdir(dir))
                names->emplace(entry->d_name);
            if (errno != 0)
                names.reset(); // read in part: not an answer
            ::closedir(dir);
        }
        it = m_folders.emplace(folder, std::move(names)).first;
    }
    return it->second ? it->second->count(name) != 0 : NameTaken(folder, name);
}

TrustedOpen OpenTrustedFile(int folderFd, const std::string& name, const std::string& shown) {
    TrustedOpen result;
    const auto refuse = [&](TrustedOpen::State state, const std::string& why) {
        result.state = state;
        result.problem =
            why.empty() ? why : Filled(Tr("„%1“ wird nicht verwendet: %2"), {shown, why});
        result.reason = why;
        result.fd.reset(-1);
        return std::move(result);
    };
    struct stat before {};
    if (::fstatat(folderFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return result;
        return refuse(TrustedOpen::State::Failed, IoErrorText(IoErrorCodeFromErrno(errno, shown)));
    }
    // Looked at before it is opened: a device or a pipe under the name is never opened.
    if (const std::string why = DistrustOf(before); !why.empty())
        return refuse(TrustedOpen::State::Untrusted, why);
    result.fd.reset(
        ::openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (result.fd.get() < 0) {
        if (errno == ENOENT)
            return refuse(TrustedOpen::State::Missing, {});
        if (errno == ELOOP)
            return refuse(TrustedOpen::State::Untrusted, Tr("es ist eine symbolische Verknüpfung"));
        return refuse(TrustedOpen::State::Failed, IoErrorText(IoErrorCodeFromErrno(errno, shown)));
    }
    struct stat st {};
    if (::fstat(result.fd.get(), &st) != 0)
        return refuse(TrustedOpen::State::Failed, IoErrorText(IoErrorCodeFromErrno(errno, shown)));
    // What was opened is looked at again: the name may lead elsewhere since the first look.
    if (const std::string why = DistrustOf(st); !why.empty())
        return refuse(TrustedOpen::State::Untrusted, why);
    if (!SameFile(before, st))
        return refuse(TrustedOpen::State::Failed, Tr("es wurde eben ersetzt"));
    ::fcntl(result.fd.get(), F_SETFL, ::fcntl(result.fd.get(), F_GETFL) & ~O_NONBLOCK);
    if (!LockWholeFile(result.fd.get(), FileLock::Exclusive))
        return refuse(TrustedOpen::State::Locked, Tr("ein anderer Lauf arbeitet gerade damit"));
    // Its maker removes it only while holding the lock: once ours, it stays under the name.
    if (!StillNamed(folderFd, name, result.fd.get()))
        return refuse(TrustedOpen::State::Missing, {});
    result.state = TrustedOpen::State::Trusted;
    return result;
}

std::vector<std::string> NamesEndingIn(int folderFd, std::string_view suffix) {
    std::vector<std::string> names;
    DIR* dir = ::fdopendir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool StillNamed(int folderFd, const std::string& name, int fd) {
    struct stat named {
    }, open{};
    return ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &open) == 0 && SameFile(named, open);
}

int RemoveTrustedFile(int folderFd, const std::string& name, int fd) {
    if (!StillNamed(folderFd, name, fd))
        return 0; // what the name leads to now is not ours to remove
    if (::unlinkat(folderFd, name.c_str(), 0) != 0)
        return errno;
    return FlushFolder(folderFd);
}

} // namespace tolvaran
