#pragma once
// A seam in front of some system calls, for the test program only: it defines read(),
// fsync(), fcntl() and fstatfs() itself, so the engine linked into it calls these first. Each
// forwards to the system unless a test has set a hook.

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

} // namespace tolvaran::enginetest
