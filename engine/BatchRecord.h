#pragma once
// The list of a batch in place: until the batch ends, which of its files it is about to code
// and which are coded already, and in which direction, so that after a kill neither program
// codes a file a second time without being told to, also when recover finished the file. One
// list per folder of the batch's files, a file of our own (TrustedFile.h) in the user's cache
// folder, else in the temporary folder, under the exact name
// "DEVICE-INODE-FOLDERNAME.tolvaran-batch" of that folder, locked while the batch works in
// that folder. Its name reaches the disk (its folder flushed, and the cache folder's own
// folder when it was made) before the batch writes a file of that folder.
//
// It is made empty and named as TrustedFile.h says, and goes by losing its name.
// Layout (integers little-endian): blocks appended one after the other, each flushed before
// the step it protects: magic "TOLVBAT2", kind u32 (1 about to be coded, 2 coded, 3 no longer
// noted, 4 coded and noted by recovery), direction u32 (1 encrypted, 2 decrypted; 0 for kind
// 3), count u32, then per file device u64, inode u64, size u64, mark u64 (kinds 2 and 4:
// CodedFileOf's checksum of its coded bytes), path length u32, path bytes; then the checksum
// u64 of the block. A block cut short
// by a kill is not read, and is cut away before the next block is appended. The latest block
// that names a file decides.
//
// A file counts as coded by an interrupted batch only while its device, inode and size are as
// the list says and its bytes give the same mark: neither a file changed since (coded again,
// edited) nor a file system that loses a file's times across a power cut fools it.
//
// Lists of the previous format (blocks with magic "TOLVBTCH", which knew a file by its times
// to the nanosecond) are still read: a file there counts as coded while its times are exactly
// as they say, and new blocks are appended after theirs.
//
// The order of writes and flushes and every state a crash can leave: docs/IN-PLACE.md.

#include "engine/Fd.h"
#include "engine/Journal.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvaran {

inline constexpr const char* kBatchSuffix = ".tolvaran-batch";

enum class BatchDirection { None, Encrypt, Decrypt };

// A file as a batch's list knows it.
struct CodedFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t mark = 0; // see CodedFileOf
    std::string path;
    BatchDirection direction = BatchDirection::None;
    // Noted by recovery, which finished the file or found it whole: a `recover` of the file
    // that follows the advice to finish it must not take the note away again.
    bool byRecovery = false;
};

// The file open on `fd` (at `path`, its links resolved) as it is now: its device, inode, size
// and a checksum of up to 16 blocks of 4 KiB spread evenly from its first byte to its last
// (all of a smaller file). Nothing when it cannot be read.
std::optional<CodedFile> CodedFileOf(int fd, const std::string& path);

// The lists that one batch keeps: the files of one folder after another.
class BatchRecords {
  public:
    explicit BatchRecords(BatchDirection direction) : m_direction(direction) {}
    BatchRecords(const BatchRecords&) = delete;
    BatchRecords& operator=(const BatchRecords&) = delete;
    // The batch ended: each list goes back to what it held before this batch, or goes.
    ~BatchRecords();

    // Before the journal or record that lets recover write `files` (of `folder`, as they are
    // at the start) is made: notes that this batch is about to code them, durably, so that
    // whatever recover finishes of them is noted here too. Without a place for the list, or while
    // another batch holds it, the batch goes on without it.
    void expect(const std::string& folder, const std::vector<JournalFile>& files) noexcept;
    // Notes `coded` (files of `folder`, coded and durable) and makes that durable; false only
    // when the batch keeps a list there and it could not be written: then the record of their
    // run must stay, for recover to note them.
    bool add(const std::string& folder, const std::vector<CodedFile>& coded) noexcept;
    // The batch leaves `folder`: its list stays until the end, unlocked.
    void leave() noexcept;

  private:
    struct Kept {
        std::string place;
        std::string name;
        std::uint64_t before = 0; // its length before this batch
    };
    bool open(const std::string& folder) noexcept;
    bool append(int kind, const std::vector<CodedFile>& files) noexcept;

    BatchDirection m_direction;
    std::string m_folder; // whose list is open
    Fd m_folderFd;        // the list's place
    Fd m_fd;
    std::uint64_t m_end = 0;
    std::vector<Kept> m_kept;
};

// What an interrupted batch noted as coded for `file` as it is now; nothing when no list
// names it or the file changed since.
std::optional<CodedFile> CodedByInterruptedBatch(const std::string& file);

// Recovery made the file open on `fd` (at `path`, its links resolved) whole, or found it
// whole: when the list of its folder names it as a file its batch was about to code or coded (the
// same device and inode, `startSize` its size then, and `direction` unless the record does not know
// it: None), notes it there as coded, durably, so that the batch's rerun refuses it as the others.
// True when it is noted or no list speaks of it; false with `problem` set when the list could not
// be written: then the record must stay.
bool NoteRecoveredFile(int fd, const std::string& path, std::uint64_t startSize,
                       BatchDirection direction, std::string& problem);

// Whether any list of a batch lies in its places: when none does, no file was coded by an
// interrupted batch, and the many files of a run need not be looked up one by one.
bool InterruptedBatchesLeft();

// Takes `file` out of its folder's list (the list goes when nothing is left in it); a note made
// by recovery stays. False with `problem` set when the list could not be changed.
bool ForgetCodedFile(const std::string& file, std::string& problem);

struct FoundBatchRecord {
    std::string path;
    std::string problem; // why it is not read (not ours, in use); else empty
    std::vector<CodedFile> files;
};

// The lists of batches in `place` (the cache or temporary folder), for a list: the files that
// are still as a list says they were coded; a list that speaks of no file as it is now is
// removed.
std::vector<FoundBatchRecord> BatchRecordsIn(const std::string& place);

// The folders where lists lie: the cache folder, the temporary folder.
std::vector<std::string> BatchRecordPlaces();

// "„a.txt“ wurde bei einem unterbrochenen Lauf schon ganz kodiert (verschlüsselt)" for the
// name as shown, quoted.
std::string CodedBeforeMessage(const std::string& shownQuoted, const CodedFile& coded);

// The batch's direction for an engine's direction.
BatchDirection BatchDirectionOf(bool encrypt);

} // namespace tolvaran
