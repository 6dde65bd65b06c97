#pragma once
// A seam in front of system calls, for the test programs only: it defines read(), fsync(),
// fcntl() and fstatfs() itself, and the calls that change files and folders or make them
// durable, so the engine linked into it calls these first. Each forwards to the system unless a
// test has set a hook or an observer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace tolvaran::enginetest {

// Called with the descriptor before each read() while set: lets a test change a file between
// the moment its size is taken and its bytes are read.
void SetBeforeRead(std::function<void(int fd)> hook);

// While true, taking a lock fails with ENOLCK, as on a file system without a lock service.
void SetLocksUnavailable(bool unavailable);

// Called with the descriptor before each fsync() while set; a non-zero result fails that
// fsync() with this error number instead of flushing.
void SetBeforeFsync(std::function<int(int fd)> hook);

// While true, opening an unnamed file (O_TMPFILE) fails with EOPNOTSUPP, as on a file system
// that makes none.
void SetUnnamedFilesRefused(bool refused);

// While non-zero, fstatfs() reports this file system type for every descriptor, so that a
// test can run the engine as on FUSE (0x65735546) or on ext4 without mounting either.
void SetFileSystemType(long type);

// Sets a hook for the lifetime of a scope.
class BeforeReadScope {
  public:
    explicit BeforeReadScope(std::function<void(int fd)> hook) { SetBeforeRead(std::move(hook)); }
    ~BeforeReadScope() { SetBeforeRead(nullptr); }
    BeforeReadScope(const BeforeReadScope&) = delete;
    BeforeReadScope& operator=(const BeforeReadScope&) = delete;
};

// Sees, while set, every call of the program that changes a file's bytes or length, a
// folder's names, or what is durable: write, pwrite, writev, pwritev, ftruncate; fsync,
// fdatasync, syncfs, sync; open and openat with O_CREAT or O_TRUNC; linkat; unlink, unlinkat;
// rename, renameat, renameat2. `real` makes the call itself and returns its result (errno set
// as the call left it). The observer's own calls go straight to the system. Of fallocate,
// copy_file_range, truncate and an exchanging renameat2 it only hears; a call the engine
// starts to use that changes files must be added here, or the crash replayer would not see it.
class FileCallObserver {
  public:
    using Call = std::function<long()>;
    enum class Flush {
        File,       // fsync or fdatasync of a file or folder
        FileSystem, // syncfs
        Everything, // sync
    };
    virtual ~FileCallObserver() = default;
    // offset -1: at the descriptor's position
    virtual long write(int fd, std::size_t size, std::int64_t offset, const Call& real) = 0;
    virtual long truncate(int fd, std::int64_t length, const Call& real) = 0;
    virtual long flush(Flush kind, int fd, const Call& real) = 0;
    // A name relative to a folder descriptor (or AT_FDCWD): an open that may create or empty
    // it (O_CREAT or O_TRUNC among `flags`), a new hard link, a removal, a rename.
    virtual long create(int folder, const char* name, int flags, const Call& real) = 0;
    virtual long link(int folder, const char* name, const Call& real) = 0;
    virtual long unlink(int folder, const char* name, const Call& real) = 0;
    virtual long rename(int fromFolder, const char* from, int toFolder, const char* to,
                        const Call& real) = 0;
    // Before a call that changes files in a way the calls above do not describe.
    virtual void unfollowed(const char* /*call*/) {}
};

void SetFileCallObserver(FileCallObserver* observer);

} // namespace tolvaran::enginetest
