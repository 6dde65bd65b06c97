#pragma once
// Codes a file in place: the coded bytes end up in the same file object, so every hard link
// sees them and owner, group, mode, ACLs, extended attributes and inode stay. Nothing can be
// lost on the way: the complete coded content first goes to a journal (see Journal.h) and is
// made durable; only then is the file overwritten from offset 0, without truncation (coded
// files keep their length), made durable in turn, and the journal removed. A failure or a
// signal before the overwrite leaves the file as it was and removes the journal; one during
// it keeps the journal, which the error names. SIGINT, SIGTERM and SIGHUP during the overwrite
// wait until it is durable and its journal is gone (see SignalHold). A file that changed
// after it was read (a writer that takes no lock) is not overwritten; one that changes during
// the overwrite keeps its journal and the error says so. Nor is a file whose name leads
// elsewhere by then (a link or another file put under it): only the file that was checked is
// ever written, and only while its name still leads to it.
//
// A file that may not be written (no write bit at all, or none for this user) is refused with
// "Dateizugriff verweigert", as is anything that is not a regular file. The folder need not
// be writable: the journal then goes elsewhere.
//
// The order of writes and flushes and every state a crash can leave: docs/IN-PLACE.md.

#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/Journal.h"
#include "engine/RunSignals.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace tolvaran {

// What the kernel takes away from a file that is written: its set-user-ID and set-group-ID
// bits and its file capabilities. In place promises the same file with only its bytes changed,
// so they are noted before the first write and given back after the last, where this user may.
struct WriteClearedAttributes {
    mode_t mode = 0;        // the permission bits, set-ID bits included
    std::string capability; // the security.capability attribute, when the file has one
};
WriteClearedAttributes NoteWriteClearedAttributes(int fd, mode_t mode);
// Empty, or what could not be given back ("kodiert, aber …").
std::string RestoreWriteClearedAttributes(int fd, const WriteClearedAttributes& noted);

// A file to be coded in place, taken hold of once, before the code is asked for: its links
// resolved once, the file they lead to opened for reading and writing without following a
// link put in its place meanwhile and without waiting on a pipe or device swapped in. Every
// check and every byte read and written goes through this descriptor, whatever is put under
// the name later.
struct HeldFile {
    std::string path;     // as the user named it
    std::string resolved; // links resolved; empty where that failed
    Fd fd;
};

// Throws EInOutError naming `path`. The caller checks what it holds (fstat on the descriptor).
// With `folders`, a name that is no link is resolved through its folder, resolved once for all
// files held through them.
HeldFile HoldFileToCodeInPlace(const std::string& path, ResolvedFolders* folders = nullptr);

// Throws EInOutError(IoCode::FileReplaced) unless `path` (links followed) still leads to the
// file `held` describes (the fstat of the descriptor that is written): checked just before a
// file's first byte is written, so that one moved away and replaced (by a link to another
// file, or another user's file) is never written.
void RefuseIfReplaced(const std::string& path, const struct stat& held);

// Whether a run of ours is at work on `path` now: its journal or its hot zone's record is held
// locked by that run. Only this proves a run; any other lock on the file is another program's.
bool AnotherRunHolds(const std::string& path);

class InPlaceFile {
  public:
    // Opens `path` for reading and writing (as HoldFileToCodeInPlace does); with `sharedFd` (an
    // open descriptor of the same file, kept by the caller) it works on a duplicate instead, so
    // that the caller's lock covers it. With its own journal; or, for a batch, a file held since
    // its checks, without a journal until joinJournal(). Throws EInOutError.
    explicit InPlaceFile(const std::string& path, int sharedFd = -1);
    explicit InPlaceFile(HeldFile&& file);
    InPlaceFile(const InPlaceFile&) = delete;
    InPlaceFile& operator=(const InPlaceFile&) = delete;
    ~InPlaceFile(); // a journal whose overwrite began and did not finish is kept

    const std::string& path() const noexcept { return m_path; }
    // Before its journal is joined: gives the file back, held as before, for a run of its own.
    HeldFile release() noexcept;
    // The file as it was opened, for the header of a journal.
    JournalFile startState() const;
    // Its content goes into `shared` (a batch's journal, made for the start states of all of
    // its files, which must outlive it, and whose caller holds the signals during the
    // overwrites) from its present end on.
    void joinJournal(Journal& shared);
    int descriptor() const noexcept { return m_fd.get(); } // the file, to read its content
    dev_t fileDevice() const noexcept { return m_fileDevice; }
    // The journal until the file is finished.
    const std::string& journal() const noexcept { return m_journal->path(); }

    // Appends coded bytes to the journal. Throws EInOutError.
    void write(const std::uint8_t* data, std::size_t size);
    // This file's part of the journal is complete; with FlushNow it is durable now, else the
    // caller completes the shared journal. Throws EInOutError; the file is untouched.
    void completeJournal(Durability durability);
    // Takes back this file's part of a shared journal after a failure to fill it.
    void dropFromJournal() noexcept;
    // Overwrites the file with `coded` (the journal's content) or with the journal itself.
    // From here on a failure throws an EInOutError that names the kept journal.
    void overwrite(std::span<const std::uint8_t> coded);
    void overwriteFromJournal();
    bool overwriteBegun() const noexcept { return m_stage == Stage::Overwriting; }
    // After finish(): what of the file's set-user-ID and set-group-ID bits and its file
    // capabilities (which the kernel clears on a write) could not be given back; else empty.
    const std::string& attributeNote() const noexcept { return m_attributeNote; }
    // The overwrite is durable (with FlushNow: made so now). Throws as overwrite() does, also
    // for the errno of a failed flush by the caller. An own journal goes now.
    void finish(Durability durability, int callerFlushError = 0);
    // After finish(): the file as it is then, coded and durable (empty where fstat failed).
    const std::optional<JournalFile>& finishedState() const noexcept { return m_finished; }

  private:
    void takeFile(int fd, bool callerLocks);
    [[noreturn]] void fail(int err) const;
    [[noreturn]] void failKept(int err) const;
    void restoreAttributes();
    std::string whereKept() const;
    void beginOverwrite();
    void startWritebackOfWhole(std::uint64_t offset, std::size_t size) const noexcept;

    std::string m_path;
    std::string m_resolved; // links resolved; empty where that failed
    Fd m_fd;
    dev_t m_fileDevice = 0;
    ino_t m_fileInode = 0;
    std::uint64_t m_fileSize = 0;
    struct timespec m_fileModified {};
    struct timespec m_fileChanged {};
    WriteClearedAttributes m_attributes;
    std::string m_attributeNote;
    std::optional<JournalFile> m_finished;
    std::unique_ptr<Journal> m_ownJournal;
    Journal* m_journal = nullptr;
    std::uint64_t m_base = 0;   // where this file's content begins in the journal
    std::uint64_t m_length = 0; // its length, once complete
    enum class Stage { Journal, Complete, Overwriting, Done } m_stage = Stage::Journal;
    std::unique_ptr<SignalHold> m_hold; // own journal: from the first byte to its removal
    SignalCleanup m_onSignal;
};

} // namespace tolvaran
