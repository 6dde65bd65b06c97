#pragma once
// The journal of an in-place run: a file of our own (see TrustedFile.h) that holds the complete
// coded content of one file (or, in a batch, of a group of files in one folder) before any of
// them is overwritten, and says whose content it is.
//
// Layout (integers little-endian):
//   header   magic "TOLVJHDR", version u32 (2), file count u32, then per file its state at the
//            start of the run: device u64, inode u64, size u64, modification time (seconds
//            i64, nanoseconds u32), change time (the same), path length u32, path bytes (the
//            resolved path); then the checksum u64 of all of the header before it
//   content  the coded bytes of each file, one after the other
//   records  per file: device u64, inode u64, size u64 (at the start of the run), offset u64
//            and length u64 of its content, checksum u64 of its content (see Checksum.h),
//            path length u32, path bytes
//   footer   32 bytes: offset of the records u64, record count u32, version u32 (2),
//            checksum u64 of the records and these first 16 footer bytes, magic "TOLVJRNL"
// The journal is written without a name (see TrustedFile.h) and gets its name only once it is
// complete: header, content, records and footer are flushed, then the name is given, then the
// folder is flushed, all before the first byte of any file is overwritten. So a journal under
// its name was complete on the disk before any of its files changed; one that is empty, has no
// valid end, or whose content fails its checksum was torn or damaged afterwards (or is left by
// an older version, which named it before it was complete): it proves nothing about its files,
// is kept and named, and its files are refused until the user has looked at them. A journal
// goes by losing its name (the folder flushed), never by being emptied first.
//
// Place and name, found again from the file alone, by exact names only: beside the (first)
// file as ".NAME.tolvaran-journal", covering files of that folder only, when that folder may
// be written and has room; else, for one file alone, in the user's cache folder
// ($XDG_CACHE_HOME or ~/.cache, subfolder tolvaran, 0700), else in $TMPDIR or /tmp, as
// "DEVICE-INODE-NAME.tolvaran-journal"; never on tmpfs or ramfs for a file that is not itself
// there. A name that is taken is passed by for the next place.
//
// The run holds the journal's lock from its making to its removal. It is removed when it goes
// out of scope unless keep() was called, and by a signal while a run lives unless protect()
// was called: then it holds the one complete copy of a result that a message names.
//
// The order of writes and flushes and every state a crash can leave: docs/IN-PLACE.md.

#include "engine/Checksum.h"
#include "engine/Fd.h"
#include "engine/RunSignals.h"
#include "engine/TrustedFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <vector>

namespace tolvaran {

// How a step reaches the disk: flushed at once, or left to a flush of the whole file system
// that the caller makes once for many files.
enum class Durability { FlushNow, CallerFlushes };

inline constexpr const char* kJournalSuffix = ".tolvaran-journal";

// A file's state at the start of a run, as a journal's header gives it.
struct JournalFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    std::string path;
};

JournalFile JournalFileOf(const struct stat& st, const std::string& path);
// Whether the file described by `st` is exactly in the state `file` gives.
bool HasState(const struct stat& st, const JournalFile& file);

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

// The places of our own beyond a file's folder: the cache folder (with `create`, made when
// missing; used only when it is private), then the temporary folder.
std::vector<std::string> OwnPlaces(bool create);

// A file's state in the bytes of a journal's header (and of a batch's record); the reading
// moves `p` on and takes `left` down, false when the bytes end too soon.
void PutJournalFile(std::string& out, const JournalFile& file);
bool GetJournalFile(const std::uint8_t*& p, std::uint64_t& left, JournalFile& file);
// Little-endian integers, as everything of ours on the disk.
void PutNumber(std::string& out, std::uint64_t value, int bytes);
std::uint64_t GetNumber(const std::uint8_t* p, int bytes);
// The checksum of a string of bytes.
std::uint64_t ChecksumOf(const std::string& bytes);

// What the journal open on `fd` says.
struct JournalContents {
    enum class Kind {
        Empty,    // no byte
        Damaged,  // no valid header, or a valid footer that contradicts it; `problem` says what
        Open,     // a valid header and no valid end
        Complete, // header, records and footer valid: `parts` may be written over their files
    } kind = Kind::Damaged;
    std::string problem; // in the user's language, for Damaged
    std::vector<JournalFile> files;
    std::vector<JournalPart> parts;
};
JournalContents ReadJournal(int fd);

// Whether the part's content in the journal open on `fd` matches its checksum.
bool ContentMatches(int fd, const JournalPart& part);
// Whether the file open on `fd` holds exactly the part's content already.
bool FileHoldsPart(int fd, const JournalPart& part);

class Journal {
  public:
    // Makes the journal for `files` (of one folder; the first names it), without its name yet,
    // locked, in a place with `room` bytes free for the content, and writes its header. A
    // journal of many files lies only beside them. Throws EInOutError: with the code of the
    // failure beside the file when no place takes it, or NoSpace with a message that says how
    // much room is missing where.
    Journal(const std::string& forPath, std::uint64_t room, const std::vector<JournalFile>& files);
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
    // Writes out what is gathered and the records and footer, flushes the journal, gives it its
    // name and flushes its folder: from then on it may be overwritten from. Throws EInOutError
    // (EEXIST: its name was taken meanwhile; no file was touched).
    void complete();
    // Reads `size` bytes at `offset` (fewer only at the journal's end); returns the count, -1
    // with errno on failure.
    ssize_t read(std::uint64_t offset, std::uint8_t* data, std::size_t size) const;
    // Whether the part that begins at `offset` reads back as it was written.
    bool partIntact(std::uint64_t offset) const;
    // A file is being overwritten from it: a signal no longer removes it.
    void protect() noexcept { m_onSignal.release(); }
    // The journal stays on the disk after this object: it holds a result no file holds.
    void keep() noexcept { m_kept = true; }
    // Removes its name and flushes its folder. Throws EInOutError naming the journal when that
    // fails; a name that cannot be removed is left to an emptied journal, so that no copy of
    // the content stays behind.
    void remove();

  private:
    bool createIn(const std::string& folder, const std::string& name);
    void writeHeader(const std::string& header); // throws EInOutError
    void flushGathered();                        // throws EInOutError
    void discard() noexcept;                     // removes it, closes all
    [[noreturn]] void fail(int err) const;

    std::string m_for;
    std::string m_path;
    std::string m_name;
    Fd m_folderFd;
    UnnamedTrustedFile m_file; // its descriptor and, until it is named, its temporary name
    bool m_named = false;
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

// The bytes that coding the file described by `st` in place makes its file system allocate,
// blocks of `blockSize`: its holes (a sparse file's), which a write over every byte fills.
std::uint64_t BytesToAllocate(const struct stat& st, std::uint64_t blockSize) noexcept;
// Before anything is written: throws EInOutError(NoSpace) with a message that says how much room
// is missing where, when the file system of the file open on `fd` (at `path`) has less free
// than `holes` (see BytesToAllocate) and `alsoThere` bytes that the run puts there besides.
void RequireRoomForHoles(int fd, const std::string& path, std::uint64_t holes,
                         std::uint64_t alsoThere, bool forMany);

// Lets the disk start writing a range just written, so that the flush at the end finds most
// of a large file already there.
void StartWriteback(int fd, std::uint64_t offset, std::size_t size) noexcept;

// "1,4 MB": an amount of bytes as a reader of the user's language expects it, rounded up.
std::string ReadableSize(std::uint64_t bytes);

} // namespace tolvaran
