#pragma once
// The journal of an in-place run: a file, created 0600, that holds the complete coded content
// of one file (or, in a batch, of a group of files in one folder) before any of them is
// overwritten, and says whose content it is.
//
// Layout (integers little-endian):
//   content  the coded bytes of each file, one after the other, from offset 0
//   records  per file: device u64, inode u64, size u64 (at the start of the run), offset u64
//            and length u64 of its content, checksum u64 of its content (see Checksum.h),
//            path length u32, path bytes (the resolved path at the start of the run)
//   footer   32 bytes: offset of the records u64, record count u32, version u32 (1),
//            checksum u64 of the records and these first 16 footer bytes, magic "TOLVJRNL"
// The footer is written and flushed, with the journal's folder, before the first byte of any
// file is overwritten: a journal without a valid footer belongs to a run that ended before it
// touched a file.
//
// Place and name, found again from the file alone (see JournalFinder.h): beside the (first)
// file as ".NAME.tolvaran-journal" when that folder may be written and has room; else in the
// user's cache folder ($XDG_CACHE_HOME or ~/.cache, subfolder tolvaran, 0700), else in $TMPDIR
// or /tmp, as "DEVICE-INODE-NAME.tolvaran-journal"; never on tmpfs or ramfs for a file that
// is not itself there. A name that is taken gets a random part before ".tolvaran-journal".
//
// It is removed when it goes out of scope unless keep() was called, and by a signal while a
// run lives unless protect() was called: then it holds the one complete copy of a result that
// a message names.

#include "engine/Checksum.h"
#include "engine/RunSignals.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvaran {

// How a step reaches the disk: flushed at once, or left to a flush of the whole file system
// that the caller makes once for many files.
enum class Durability { FlushNow, CallerFlushes };

inline constexpr const char* kJournalSuffix = ".tolvaran-journal";

// One file's part of a journal.
struct JournalPart {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t checksum = 0;
    std::string path;
};

// The folders where journals of `file` (its links resolved, see ResolvePath) may lie, the
// file's own first. Nothing is created.
std::vector<std::string> JournalPlaces(const std::string& file);

// Reads the records of the journal open on `fd`; false when it has no valid footer (it is
// incomplete) or cannot be read.
bool ReadJournalRecords(int fd, std::vector<JournalPart>& parts);

class Journal {
  public:
    // Creates the journal for the file at `forPath` (the first of a group), in a place with
    // `room` bytes free for the content. Throws EInOutError: with the code of the failure
    // beside the file when no place takes it, or NoSpace with a message that says how much
    // room is missing where.
    Journal(const std::string& forPath, std::uint64_t room, bool forMany = false);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal();

    const std::string& path() const noexcept { return m_path; }
    std::uint64_t size() const noexcept { return m_size + m_gathered; } // the content

    // A file's content follows (from size() on); it ends with endPart().
    void beginPart(dev_t device, ino_t inode, std::uint64_t size, const std::string& path);
    void endPart() noexcept;
    // Appends bytes (gathered into large writes). Throws EInOutError.
    void append(const std::uint8_t* data, std::size_t size);
    // Forgets everything from `offset` on (a file whose content failed to arrive).
    void rewind(std::uint64_t offset) noexcept;
    // Writes out what is gathered and the records and footer and, with FlushNow, makes the
    // journal and its folder durable. Throws EInOutError.
    void complete(Durability durability);
    // Reads `size` bytes at `offset` (fewer only at the journal's end); returns the count, -1
    // with errno on failure.
    ssize_t read(std::uint64_t offset, std::uint8_t* data, std::size_t size) const;
    // A file is being overwritten from it: a signal no longer removes it.
    void protect() noexcept { m_onSignal.release(); }
    // The journal stays on the disk after this object: it holds a result no file holds.
    void keep() noexcept { m_kept = true; }
    // Empties it, flushes that, removes it and flushes its folder, so that no copy of the
    // content stays behind. Throws EInOutError naming the journal when that fails.
    void remove();

  private:
    bool createIn(const std::string& folder, const std::string& name);
    void flushGathered(); // throws EInOutError
    [[noreturn]] void fail(int err) const;

    std::string m_for;
    std::string m_path;
    std::string m_name;
    int m_folderFd = -1;
    int m_fd = -1;
    std::unique_ptr<std::uint8_t[]> m_gather;
    std::size_t m_gathered = 0;
    std::uint64_t m_size = 0; // written to the file
    std::vector<JournalPart> m_parts;
    bool m_partOpen = false;
    Checksum m_checksum; // of the open part
    bool m_kept = false;
    bool m_removed = false;
    SignalCleanup m_onSignal;
};

// Lets the disk start writing a range just written, so that the flush at the end finds most
// of a large file already there.
void StartWriteback(int fd, std::uint64_t offset, std::size_t size) noexcept;

// "1,4 MB": an amount of bytes as a German reader expects it, rounded up.
std::string ReadableSize(std::uint64_t bytes);

} // namespace tolvaran
