#pragma once
// What the file system that holds a file can do, where the engine depends on it: decided in
// this one place from the file system's type (statfs), not guessed at each step; and the
// unnamed files (O_TMPFILE) that some of them make, with the way to name one later.

#include <optional>
#include <string>
#include <sys/types.h>

namespace tolvaran {

struct FileSystemAbilities {
    // One syncfs() makes every file written on it durable. Where not, each file is flushed
    // by itself (fsync), which every file system passes on: FUSE file systems (ntfs-3g on a
    // Windows disk, sshfs, ...) never hear of a syncfs, network file systems and stacked ones
    // like eCryptfs write back what the kernel caches but do not ask their server or their
    // lower file system to flush. Known as true only for disk file systems that flush their
    // own device, for overlayfs (which passes syncfs on to its upper file system) and for
    // memory file systems (nothing to flush); any other type counts as false.
    bool flushesWhole = false;
    // Held in memory alone (tmpfs, ramfs): nothing on it outlives a power cut, so it is no
    // place for a copy that must, unless the file it stands for is in memory too.
    bool inMemory = false;
};

// The abilities of the file system that holds the file open on `fd`; an unknown or unreadable
// type gets the careful answer.
FileSystemAbilities AbilitiesOf(int fd) noexcept;

// The same, for a caller that reports a file system that cannot be asked: nothing then, with
// errno set. By descriptor, or by path (links followed), for a folder not opened yet.
std::optional<FileSystemAbilities> ReadAbilitiesOf(int fd) noexcept;
std::optional<FileSystemAbilities> ReadAbilitiesOf(const std::string& path) noexcept;

// A new file without a name in `folder`, open with `flags` (O_WRONLY or O_RDWR), where the file
// system makes them and it can be named later (needs /proc): its descriptor, else -1.
int OpenUnnamedFile(int folder, int flags, mode_t mode) noexcept;

// Gives the unnamed file open on `fd` the name `name` in `folder`: 0, or -1 with errno set
// (EEXIST where the name is taken).
int LinkUnnamedFile(int fd, int folder, const std::string& name);

} // namespace tolvaran
