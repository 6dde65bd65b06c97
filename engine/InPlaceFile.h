#pragma once
// Codes a file in place: the coded bytes end up in the same file object, so every hard link
// sees them and owner, group, mode, ACLs, extended attributes and inode stay. Nothing can be
// lost on the way: the complete coded content first goes to a journal (created 0600) and is
// made durable; only then is the file overwritten from offset 0, without truncation (coded
// files keep their length), made durable in turn, and the journal removed. A failure or a
// signal before the overwrite leaves the file as it was and removes the journal; one during
// it keeps the journal, whose name the error (or the signal's notice) gives.
//
// The journal lies beside the file under a hidden name when that folder may be written,
// else in the user's cache folder ($XDG_CACHE_HOME or ~/.cache, subfolder tolvaran, 0700),
// else in $TMPDIR or /tmp: a file that may be written can be coded in any folder. A file
// that may not be written (no write bit at all, or none for this user) is refused with
// "Dateizugriff verweigert", as is anything that is not a regular file.

#include "engine/RunSignals.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

namespace tolvaran {

// How a step reaches the disk: flushed by this file itself, or left to a flush of the whole
// file system that the caller makes once for many files.
enum class Durability { FlushNow, CallerFlushes };

class InPlaceFile {
  public:
    // Opens `path` for reading and writing; with `sharedFd` (an open descriptor of the same
    // file, kept by the caller) it works on a duplicate instead, so that the caller's lock
    // covers it. Creates the journal. Throws EInOutError.
    explicit InPlaceFile(const std::string& path, int sharedFd = -1);
    InPlaceFile(const InPlaceFile&) = delete;
    InPlaceFile& operator=(const InPlaceFile&) = delete;
    ~InPlaceFile(); // removes the journal unless the overwrite began and did not finish

    const std::string& path() const noexcept { return m_path; }
    int descriptor() const noexcept { return m_fd; } // the file, to read its content
    const std::string& journal() const noexcept { return m_journal; }
    dev_t fileDevice() const noexcept { return m_fileDevice; }
    dev_t journalDevice() const noexcept { return m_journalDevice; }
    int journalDescriptor() const noexcept { return m_journalFd; }

    // Appends coded bytes to the journal (gathered into large writes). Throws EInOutError.
    void write(const std::uint8_t* data, std::size_t size);
    // The journal holds the whole coded content. Throws EInOutError; the file is untouched.
    void completeJournal(Durability durability);
    // Overwrites the file with `coded` (the journal's content) or with the journal itself.
    // From here on a failure throws an EInOutError that names the kept journal.
    void overwrite(std::span<const std::uint8_t> coded);
    void overwriteFromJournal();
    // The overwrite is durable: the journal goes. Throws as overwrite() does, also for the
    // errno of a failed flush by the caller.
    void finish(Durability durability, int callerFlushError = 0);

  private:
    [[noreturn]] void fail(int err) const;
    [[noreturn]] void failKept(int err) const;
    void openJournal();
    bool lockedByUs() const;
    bool createJournalIn(const std::string& folder, const std::string& prefix);
    void beginOverwrite();
    void flushGathered();

    std::string m_path;
    std::unique_ptr<std::uint8_t[]> m_gather;
    bool m_sharedLock = false;
    std::string m_journal;
    int m_fd = -1;
    int m_journalFd = -1;
    dev_t m_fileDevice = 0;
    dev_t m_journalDevice = 0;
    std::size_t m_gathered = 0;
    std::uint64_t m_journalSize = 0;
    enum class Stage { Journal, Complete, Overwriting, Done } m_stage = Stage::Journal;
    SignalCleanup m_onSignal;
};

} // namespace tolvaran
