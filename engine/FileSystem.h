#pragma once
// What the file system that holds a file can do, where the engine depends on it: decided in
// this one place from the file system's type (fstatfs), not guessed at each step.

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
};

// The abilities of the file system that holds the file open on `fd`; an unknown or unreadable
// type gets the careful answer.
FileSystemAbilities AbilitiesOf(int fd) noexcept;

} // namespace tolvaran
