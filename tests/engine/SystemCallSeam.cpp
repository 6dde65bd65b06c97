// The interposed open() and openat() must be plain definitions, not the checked inline ones.
#undef _FORTIFY_SOURCE

#include "SystemCallSeam.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace tolvaran::enginetest {
namespace {

// Stands between the engine and the C library: because these functions bear the system calls' own
// names, calls from the program linked with them arrive here first, and next() finds the library's
// definition to pass them on to. Tests steer this through process-wide settings: hooks before
// read() and fsync(), switches that make locks or unnamed files fail, a faked file system type,
// and an observer. Changing calls go through observed(), which hands the observer the real call as
// a closure to run, or through unfollowed(), which only announces them. With nothing set, a call
// goes straight on to the library.
std::function<void(int)>& beforeRead() {
    static std::function<void(int)> hook;
    return hook;
}

// Held inside a function so that it is constructed on first use, even if an fsync() comes while
// other files' static objects are still being initialised.
std::function<int(int)>& beforeFsync() {
    static std::function<int(int)> hook;
    return hook;
}

// These settings are plain variables without synchronisation, so a test changes them while no
// other thread is making the calls that look at them.
bool g_locksUnavailable = false;
// 0 means that the real type is reported.
long g_fileSystemType = 0;
bool g_unnamedFilesRefused = false;

// Not owned: the observer must live until it is replaced or set to null.
FileCallObserver* g_observer = nullptr;
// Set while the observer runs: its own calls are not observed.
thread_local bool t_observing = false;

template <class F> F next(const char* name) {
    // RTLD_NEXT searches the objects loaded after this one, so it finds the C library's function;
    // a default search would find the definition here again, and the call would never end. Callers
    // keep the result in a static, so the lookup happens once per function.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void SetBeforeRead(std::function<void(int fd)> hook) {
    // An empty function or nullptr switches the hook off, since read() tests it before each use.
    beforeRead() = std::move(hook);
}

void SetBeforeFsync(std::function<int(int fd)> hook) {
    beforeFsync() = std::move(hook);
}

void SetUnnamedFilesRefused(bool refused) {
    g_unnamedFilesRefused = refused;
}

void SetFileSystemType(long type) {
    g_fileSystemType = type;
}

void SetLocksUnavailable(bool unavailable) {
    g_locksUnavailable = unavailable;
}

void SetFileCallObserver(FileCallObserver* observer) {
    g_observer = observer;
}

namespace {

// The observer, unless none is set or it is the caller; then null.
FileCallObserver* observer() {
    // The flag belongs to a thread, so while one thread is inside the observer, calls of other
    // threads are still observed and may enter it at the same time.
    return t_observing ? nullptr : g_observer;
}

// Runs one observer call, its own calls unobserved.
template <class F> long observed(F&& body) {
    // Callers have just seen observer() return non-null, so g_observer is set and the flag was
    // false; that is why a plain false below restores it.
    t_observing = true;
    const long result = body(*g_observer);
    // The engine reads errno after the call returns, so the value left by the observer's body is
    // kept across the bookkeeping.
    const int err = errno;
    t_observing = false;
    errno = err;
    return result;
}

} // namespace

} // namespace tolvaran::enginetest

using namespace tolvaran::enginetest;

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    // The hook is moved out while it runs, so a read() inside it finds none and goes to the system
    // instead of recursing. Putting it back afterwards overwrites whatever SetBeforeRead() stored
    // in the meantime, so a hook cannot replace or remove itself.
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
    // The hook decides before the observer is asked: with a hook returning EIO, the caller gets -1
    // and errno EIO, nothing is flushed and the observer hears nothing. Unlike in read(), the hook
    // stays set while it runs, so one that calls fsync() itself comes back here.
    if (auto& hook = beforeFsync())
        if (const int err = hook(fd)) {
            errno = err;
            return -1;
        }
    if (observer())
        return static_cast<int>(observed([&](FileCallObserver& o) {
            return o.flush(FileCallObserver::Flush::File, fd, [&]() -> long { return real(fd); });
        }));
    return real(fd);
}

extern "C" int fcntl(int fd, int cmd, ...) {
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    va_list args;
    va_start(args, cmd);
    // Every command of fcntl takes at most one argument, an int or a pointer.
    void* arg = va_arg(args, void*);
    va_end(args);
    // Only the non-waiting lock commands fail; F_SETLKW and F_OFD_SETLKW pass through. The lock
    // type is not looked at, so an unlock by F_SETLK or F_OFD_SETLK fails as well.
    if (g_locksUnavailable && (cmd == F_OFD_SETLK || cmd == F_SETLK)) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, cmd, arg);
}

// The calls that change files and folders or make them durable, for the observer.

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (!observer())
        return real(fd, buf, count);
    return observed([&](FileCallObserver& o) {
        // The size is what was asked for; a short write shows only in the result of the real call.
        // -1 stands for the descriptor's own position.
        return o.write(fd, count, -1, [&]() -> long { return real(fd, buf, count); });
    });
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (!observer())
        return real(fd, buf, count, offset);
    return observed([&](FileCallObserver& o) {
        return o.write(fd, count, offset, [&]() -> long { return real(fd, buf, count, offset); });
    });
}

// noexcept repeats the C library's declaration, which a redefinition must match; calls declared
// without it, such as write(), go without it here too. An exception leaving the observer in a
// noexcept call ends the program.
extern "C" int ftruncate(int fd, off_t length) noexcept {
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    if (!observer())
        return real(fd, length);
    return static_cast<int>(observed([&](FileCallObserver& o) {
        return o.truncate(fd, length, [&]() -> long { return real(fd, length); });
    }));
}

// Reported as the same kind of flush as fsync(), but the hook of SetBeforeFsync() does not apply
// here.
extern "C" int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    if (!observer())
        return real(fd);
    return static_cast<int>(observed([&](FileCallObserver& o) {
        return o.flush(FileCallObserver::Flush::File, fd, [&]() -> long { return real(fd); });
    }));
}

extern "C" int syncfs(int fd) noexcept {
    static const auto real = next<int (*)(int)>("syncfs");
    if (!observer())
        return real(fd);
    return static_cast<int>(observed([&](FileCallObserver& o) {
        // The descriptor only picks the file system: everything on it is flushed, not just this
        // file.
        return o.flush(FileCallObserver::Flush::FileSystem, fd, [&]() -> long { return real(fd); });
    }));
}

extern "C" void sync() noexcept {
    static const auto real = next<void (*)()>("sync");
    if (!observer())
        return real();
    observed([&](FileCallObserver& o) {
        // sync() has neither a descriptor nor a result, so -1 and 0 fill the places the observer's
        // interface has for them.
        return o.flush(FileCallObserver::Flush::Everything, -1, [&]() -> long {
            real();
            return 0;
        });
    });
}

namespace {

// Tells the observer of a call it does not follow, then makes it.
template <class F> auto unfollowed(const char* call, F&& real) {
    // The observer is told before the call, so it hears of calls that then fail, too. The real
    // call comes last and outside observed(), so its result keeps its own type and its errno
    // reaches the caller.
    if (observer())
        observed([&](FileCallObserver& o) {
            o.unfollowed(call);
            return 0L;
        });
    return real();
}

std::size_t total(const struct iovec* iov, int count) {
    // Adds up the bytes asked for: buffers of 3, 0 and 5 bytes give 8. With a count of zero or
    // less the sum is 0, and the real call judges the count.
    std::size_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += iov[i].iov_len;
    return sum;
}

// The mode argument of open() and openat(): present when the call may create a file.
mode_t modeArgument(int flags, va_list args) {
    // O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are compared: a mere non-zero
    // test would take an open with O_RDONLY | O_DIRECTORY for one that makes a file, and read a
    // mode argument that was never passed.
    if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE)
        return 0;
    return static_cast<mode_t>(va_arg(args, int));
}

int openObserved(int folder, const char* path, int flags, mode_t mode) {
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    // Comes before the observer, which therefore never hears of a refused open.
    if (g_unnamedFilesRefused && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // Opens that neither create nor empty a named file go unreported. That includes O_TMPFILE
    // alone: such a file has no name yet, and the linkat() that may give it one later is observed.
    if ((flags & (O_CREAT | O_TRUNC)) == 0 || !observer())
        return real(folder, path, flags, mode);
    return static_cast<int>(observed([&](FileCallObserver& o) {
        return o.create(folder, path, flags,
                        [&]() -> long { return real(folder, path, flags, mode); });
    }));
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    // open() is openat() relative to the current folder, so both share one set of rules.
    return openObserved(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openObserved(folder, path, flags, mode);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to,
                      int flags) noexcept {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (!observer())
        return real(fromFolder, from, toFolder, to, flags);
    return static_cast<int>(observed([&](FileCallObserver& o) {
        // Only the new name is reported, not the one the file is linked from.
        return o.link(toFolder, to,
                      [&]() -> long { return real(fromFolder, from, toFolder, to, flags); });
    }));
}

extern "C" int unlinkat(int folder, const char* name, int flags) noexcept {
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    // A folder's removal is not followed: runs remove none under test.
    if (!observer() || (flags & AT_REMOVEDIR) != 0)
        return real(folder, name, flags);
    return static_cast<int>(observed([&](FileCallObserver& o) {
        return o.unlink(folder, name, [&]() -> long { return real(folder, name, flags); });
    }));
}

extern "C" int unlink(const char* name) noexcept {
    // Calls the unlinkat() above, so a removal by path is observed as well.
    return unlinkat(AT_FDCWD, name, 0);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) noexcept {
    static const auto real =
        next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (!observer())
        return real(fromFolder, from, toFolder, to, flags);
    // An exchange of two names is a change the observer has no words for.
    if ((flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) != 0)
        return unfollowed("renameat2 with RENAME_EXCHANGE or RENAME_WHITEOUT",
                          [&] { return real(fromFolder, from, toFolder, to, flags); });
    // Here flags is 0 or RENAME_NOREPLACE: with the latter, the mask above leaves 0, while
    // RENAME_EXCHANGE leaves its own bit and turns off earlier. The observer is not given the
    // flag; that an existing target stopped the rename shows only as a failed real call with
    // EEXIST.
    return static_cast<int>(observed([&](FileCallObserver& o) {
        return o.rename(fromFolder, from, toFolder, to,
                        [&]() -> long { return real(fromFolder, from, toFolder, to, flags); });
    }));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    return renameat2(fromFolder, from, toFolder, to, 0);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    // Without flags, renameat2() replaces an existing target just as rename() does.
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (!observer())
        return real(fd, iov, count);
    return observed([&](FileCallObserver& o) {
        return o.write(fd, total(iov, count), -1, [&]() -> long { return real(fd, iov, count); });
    });
}

extern "C" ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    if (!observer())
        return real(fd, iov, count, offset);
    return observed([&](FileCallObserver& o) {
        return o.write(fd, total(iov, count), offset,
                       [&]() -> long { return real(fd, iov, count, offset); });
    });
}

// Calls that change files in ways the observer does not follow: it hears of them first.

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate");
    return unfollowed("fallocate", [&] { return real(fd, mode, offset, length); });
}

extern "C" ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset,
                                   size_t length, unsigned flags) {
    static const auto real =
        next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>("copy_file_range");
    return unfollowed("copy_file_range",
                      [&] { return real(in, inOffset, out, outOffset, length, flags); });
}

// Only announced: the observer's truncate() takes a descriptor, and this call has a path.
extern "C" int truncate(const char* path, off_t length) noexcept {
    static const auto real = next<int (*)(const char*, off_t)>("truncate");
    return unfollowed("truncate", [&] { return real(path, length); });
}

// fstatfs64 is the same call where the headers ask for 64-bit sizes.
extern "C" int fstatfs(int fd, struct statfs* buf) noexcept {
    static const auto real = next<int (*)(int, struct statfs*)>("fstatfs");
    // The real call fills the buffer first, and only f_type is replaced, so sizes and counts stay
    // real. After a failure the buffer is left alone.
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
