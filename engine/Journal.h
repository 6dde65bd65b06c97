#pragma once
// The journal of an in-place run: a file, created 0600, that holds the complete coded content
// of one file (or, in a batch, of a group of files one after the other) before any of them is
// overwritten. It lies beside the file it serves under a hidden name when that folder may be
// written, else in the user's cache folder ($XDG_CACHE_HOME or ~/.cache, subfolder tolvaran,
// 0700), else in $TMPDIR or /tmp, on whatever file system that is.
//
// It is removed when it goes out of scope unless keep() was called, and by a signal while a
// run lives unless protect() was called: then it holds the one complete copy of a result that
// a message names.

#include "engine/RunSignals.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace tolvaran {

// How a step reaches the disk: flushed at once, or left to a flush of the whole file system
// that the caller makes once for many files.
enum class Durability { FlushNow, CallerFlushes };

class Journal {
  public:
    // Creates the journal for the file at `forPath`; throws EInOutError with the code of the
    // failure beside the file when no place takes it.
    explicit Journal(const std::string& forPath);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal();

    const std::string& path() const noexcept { return m_path; }
    std::uint64_t size() const noexcept { return m_size + m_gathered; }

    // Appends bytes (gathered into large writes). Throws EInOutError.
    void append(const std::uint8_t* data, std::size_t size);
    // Forgets everything from `offset` on (a file whose content failed to arrive).
    void rewind(std::uint64_t offset) noexcept;
    // Writes out what is gathered and, with FlushNow, makes the journal durable.
    void complete(Durability durability); // throws EInOutError
    // Reads up to `size` bytes at `offset`; returns the count, -1 with errno on failure.
    ssize_t read(std::uint64_t offset, std::uint8_t* data, std::size_t size) const;
    // A file is being overwritten from it: a signal no longer removes it.
    void protect() noexcept { m_onSignal.release(); }
    // The journal stays on the disk after this object: it holds a result no file holds.
    void keep() noexcept { m_kept = true; }

  private:
    bool createIn(const std::string& folder, const std::string& prefix);
    void flushGathered(); // throws EInOutError

    std::string m_for;
    std::string m_path;
    int m_fd = -1;
    std::unique_ptr<std::uint8_t[]> m_gather;
    std::size_t m_gathered = 0;
    std::uint64_t m_size = 0; // written to the file
    bool m_kept = false;
    SignalCleanup m_onSignal;
};

// Lets the disk start writing a range just written, so that the flush at the end finds most
// of a large file already there.
void StartWriteback(int fd, std::uint64_t offset, std::size_t size) noexcept;

} // namespace tolvaran
