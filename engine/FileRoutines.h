#pragma once
// Untyped files on POSIX: a handle bound to a path, opened in one of two modes with a record
// size, block reads and writes, size and close. Each step either throws EInOutError at once
// (checking on, the default) or leaves its code for the caller to read with takeError()
// (checking off); while a code waits unread, further steps do nothing.
//
// Sharing: every open for writing takes an exclusive open-file-description lock on the whole
// file, so while one of our handles is open no other open of ours (same path, another path to
// the same file, another running copy of the program) succeeds: it fails with code 32 before
// anything is truncated. An open for reading takes a shared lock: readers may meet, a writer
// of ours keeps them out (code 32) and they keep it out. Programs that do not lock may still
// read the file. Devices are not locked.
//
// A file without any write bit counts as read-only (code 5) for an open that may write, also
// for root. Opens never wait
// (for a pipe without a writer, say). A missing target behind a symbolic link is created
// where the link points.

#include "engine/Fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace tolvaran {

enum class OpenMode {
    OpenExisting,     // must exist; content kept; read and write
    CreateOrTruncate, // created empty or emptied; read and write
    ReadExisting,     // must exist; read only: a file the user may read but not write opens
};

class FileHandle {
  public:
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle(); // closes silently

    // Binds the handle to a path; a file still open on the handle is closed first, silently.
    void bind(const std::string& path);
    const std::string& path() const { return m_path; }

    void setChecking(bool on) { m_checking = on; }
    bool isOpen() const { return m_fd.get() >= 0; }
    int descriptor() const { return m_fd.get(); }    // -1 while closed
    bool createdByOpen() const { return m_created; } // the last open made the file

    // A file that the create-or-truncate mode makes gets `newFileMode` less the umask.
    void open(OpenMode mode, std::size_t recordSize = 1, mode_t newFileMode = 0666);
    // Reads up to `records` records into `data`; returns the number of whole records read
    // (fewer only at the end of the file).
    std::size_t read(std::uint8_t* data, std::size_t records);
    // Writes `records` records; returns the number written. Writes are gathered and reach the
    // system in large pieces; a failure shows at the step that meets it, at the latest at close.
    std::size_t write(const std::uint8_t* data, std::size_t records);
    void flush(); // hands the gathered writes to the system now
    // Hands the gathered writes to the system and waits until the file is on the disk (a
    // device or pipe that cannot be flushed counts as flushed).
    void sync();
    std::int64_t size(); // in records
    // Closes the file, also while a code waits unread (the file is never left open).
    void close();

    // Empties a regular file that is open; nothing is reported. Used to take back a
    // half-written target.
    void discardContent() noexcept;

    // Whether the open file is a regular file (not a folder, device, pipe or socket).
    bool isRegularFile() const noexcept;
    // Whether `path` leads to the file open on this handle (same device and inode), by
    // whatever name or link.
    bool isFileAt(const std::string& path) const noexcept;

    // The code of the first failed step since the last call (0: none), and clears it.
    int takeError() noexcept;

  private:
    bool fail(int code); // records or throws; returns false
    bool ready();        // false when a code waits or the handle is not open
    bool flushWrites();
    bool dropReadAhead();
    void releaseNoThrow() noexcept;

    std::string m_path;
    Fd m_fd;
    std::size_t m_record = 1;
    bool m_checking = true;
    bool m_created = false;
    int m_error = 0;

    // Bytes read from the system, handed out from m_readPos to m_readLen.
    std::unique_ptr<std::uint8_t[]> m_readBuf;
    std::size_t m_readPos = 0;
    std::size_t m_readLen = 0;
    // Bytes the caller wrote that have not reached the system yet.
    std::unique_ptr<std::uint8_t[]> m_writeBuf;
    std::size_t m_writeLen = 0;
};

// The source probe and the editor view's first step: binds `file` to `path`, opens it in
// `mode` (an existing file) with checking off and returns the code (0: open). Checking is on
// again afterwards, so the caller's size() and close() throw on failure. Close the file at
// once: while it is open, a run may not open the same file.
int OpenExistingUnchecked(FileHandle& file, const std::string& path, std::size_t recordSize = 1,
                          OpenMode mode = OpenMode::OpenExisting);

// Writes all of `data` at the file's position, or at `offset`, going on after an interruption;
// false with `err` set on failure (ENOSPC for a write that moved nothing).
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& err);
bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset, int& err);

// Reads into `data` until `size` bytes are there or the file ends, from the file's position or
// from `offset`, going on after an interruption by a signal; returns the count (less than
// `size` only at the end), or -1 with errno set. With `stopOnSignal`, an interruption for
// which it answers true ends the read instead (-1, EINTR): a user's Ctrl+C is not waited out.
ssize_t ReadAll(int fd, void* data, std::size_t size, bool (*stopOnSignal)() = nullptr);
ssize_t ReadAllAt(int fd, void* data, std::size_t size, off_t offset);

// The lock that keeps our programs apart: an open-file-description lock on the whole file,
// exclusive for a writer, shared for a reader. False only when another holder's lock is in
// the way; a file system without locks is no reason to refuse.
enum class FileLock { Shared, Exclusive };
bool LockWholeFile(int fd, FileLock kind);

// Whether `path` leads to the file open at `fd` (same device and inode), by whatever name or
// link.
bool IsFileAt(int fd, const std::string& path) noexcept;

// Whether `path` leads to something that exists and is no regular file: a folder, a device, a
// named pipe or a socket. Such a thing is never read as a source: it may never end, or block.
bool IsSpecialFile(const std::string& path);

} // namespace tolvaran
