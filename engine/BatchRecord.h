#pragma once
// The record of a batch in place: until the batch ends, which of its files are coded already
// and in which direction, so that after a kill neither program codes them a second time
// without being told to. One record per folder of the batch's files, a file of our own
// (TrustedFile.h) in the user's cache folder, else in the temporary folder, under the exact
// name "DEVICE-INODE-FOLDERNAME.tolvaran-batch" of that folder, locked while the batch works in
// that folder.
//
// It is made empty and named as TrustedFile.h says, its folder and the cache folder flushed,
// before its first block; it goes by losing its name. Layout: blocks appended one after the
// other, each flushed before the journal of its files goes away: magic "TOLVBTCH", count u32,
// direction u32 (1 encrypted, 2 decrypted), then per file its state after the coding (as in a
// journal's header: device, inode, size, modification and change time, path), then the checksum u64
// of the block. A block cut short by a kill is not read, and the next batch there writes over it.
//
// A file counts as coded by an interrupted batch only while it is exactly as the record says:
// a file changed since (coded again, edited) is no longer the one the record speaks of.

#include "engine/Fd.h"
#include "engine/Journal.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvaran {

inline constexpr const char* kBatchSuffix = ".tolvaran-batch";

enum class BatchDirection { None, Encrypt, Decrypt };

struct CodedFile {
    JournalFile state; // after the coding
    BatchDirection direction = BatchDirection::None;
};

// The records that one batch keeps: the files of one folder after another.
class BatchRecords {
  public:
    explicit BatchRecords(BatchDirection direction) : m_direction(direction) {}
    BatchRecords(const BatchRecords&) = delete;
    BatchRecords& operator=(const BatchRecords&) = delete;
    // The batch ended: each record goes back to what it held before this batch, or goes.
    ~BatchRecords();

    // Notes `coded` (files of `folder`, coded and durable) and makes that durable. Without a
    // place for the record, or while another batch holds it, the batch goes on without it.
    void add(const std::string& folder, const std::vector<JournalFile>& coded) noexcept;
    // The batch leaves `folder`: its record stays until the end, unlocked.
    void leave() noexcept;

  private:
    struct Kept {
        std::string place;
        std::string name;
        std::uint64_t before = 0; // its length before this batch
    };
    bool open(const std::string& folder) noexcept;

    BatchDirection m_direction;
    std::string m_folder; // whose record is open
    Fd m_folderFd;        // the record's place
    Fd m_fd;
    std::uint64_t m_end = 0;
    std::vector<Kept> m_kept;
};

// What an interrupted batch recorded for `file` as it is now; nothing when no record names it
// or the file changed since.
std::optional<CodedFile> CodedByInterruptedBatch(const std::string& file);

// Whether any record of a batch lies in its places: when none does, no file was coded by an
// interrupted batch, and the many files of a run need not be looked up one by one.
bool InterruptedBatchesLeft();

// Takes `file` out of its folder's record (the record goes when nothing is left in it).
// False with `problem` set when the record could not be changed.
bool ForgetCodedFile(const std::string& file, std::string& problem);

struct FoundBatchRecord {
    std::string path;
    std::string problem; // why it is not read (not ours, in use); else empty
    std::vector<CodedFile> files;
};

// The records of batches in `place` (the cache or temporary folder), for a list: the files
// that are still as a record says; a record that names none any more is removed.
std::vector<FoundBatchRecord> BatchRecordsIn(const std::string& place);

// The folders where records lie: the cache folder, the temporary folder.
std::vector<std::string> BatchRecordPlaces();

// "„a.txt“ wurde bei einem unterbrochenen Lauf schon ganz kodiert (verschlüsselt)" for the
// name as shown, quoted.
std::string CodedBeforeMessage(const std::string& shownQuoted, const CodedFile& coded);

} // namespace tolvaran
