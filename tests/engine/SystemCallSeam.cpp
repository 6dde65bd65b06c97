#include "SystemCallSeam.h"

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>

namespace tolvaran::enginetest {
namespace {

std::function<void(int)>& beforeRead() {
    static std::function<void(int)> hook;
    return hook;
}

std::function<int(int)>& beforeFsync() {
    static std::function<int(int)> hook;
    return hook;
}

bool g_locksUnavailable = false;
long g_fileSystemType = 0;

template <class F> F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void SetBeforeRead(std::function<void(int fd)> hook) {
    beforeRead() = std::move(hook);
}

void SetBeforeFsync(std::function<int(int fd)> hook) {
    beforeFsync() = std::move(hook);
}

void SetFileSystemType(long type) {
    g_fileSystemType = type;
}

void SetLocksUnavailable(bool unavailable) {
    g_locksUnavailable = unavailable;
}

} // namespace tolvaran::enginetest

using namespace tolvaran::enginetest;

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    if (auto& hook = beforeRead()) {
        // The hook may read itself: it runs unhooked.
        const auto once = std::exchange(hook, nullptr);
        once(fd);
        hook = once;
    }
    return real(fd, buf, count);
}

extern "C" int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    if (auto& hook = beforeFsync())
        if (const int err = hook(fd)) {
            errno = err;
            return -1;
        }
    return real(fd);
}

extern "C" int fcntl(int fd, int cmd, ...) {
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    va_list args;
    va_start(args, cmd);
    // Every command of fcntl takes at most one argument, an int or a pointer.
    void* arg = va_arg(args, void*);
    va_end(args);
    if (g_locksUnavailable && (cmd == F_OFD_SETLK || cmd == F_SETLK)) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, cmd, arg);
}

// fstatfs64 is the same call where the headers ask for 64-bit sizes.
extern "C" int fstatfs(int fd, struct statfs* buf) noexcept {
    static const auto real = next<int (*)(int, struct statfs*)>("fstatfs");
    const int result = real(fd, buf);
    if (result == 0 && g_fileSystemType != 0)
        buf->f_type = g_fileSystemType;
    return result;
}

extern "C" int fstatfs64(int fd, struct statfs64* buf) noexcept {
    static const auto real = next<int (*)(int, struct statfs64*)>("fstatfs64");
    const int result = real(fd, buf);
    if (result == 0 && g_fileSystemType != 0)
        buf->f_type = g_fileSystemType;
    return result;
}
