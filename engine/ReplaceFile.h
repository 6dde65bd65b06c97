#pragma once
// Replaces a file's content without ever leaving it half-written: the new content goes to a
// fresh file in the same folder, is flushed to the disk, and is renamed over the old file only
// when complete. A path that is a symbolic link keeps being a link: the file it points to is
// the one replaced, unless another user put the link in a folder that others may write
// (RefuseForeignLink in engine/FileNames). Until commit() the old file is untouched, and a
// ReplaceFile destroyed without commit() removes what it wrote.
//
// Where the file system allows it the new content has no name at all while it is written
// (O_TMPFILE): a process killed outright leaves nothing behind. Otherwise (FUSE, some network
// file systems) it has the name ".NAME.tolvaran-tmp" beside the file, locked while its run
// lives, and is removed should a signal end the run; the next run on the same file removes
// one that a power cut left there, if it is exactly what a run creates and no run holds it.
// Either way it is readable by this user alone until the rename.
//
// The place is looked up once (ReplacePlace): the folder is held open and every later step
// works relative to it, and the name must still lead to the file found then (or still to
// nothing) when the replacement begins and again at the rename; a file or link put there in
// between is refused (IoCode::FileReplaced), never written through.
//
// A path whose file does not exist yet is created with the given permission bits less the
// umask (a copy's mode, as cp gives it); an existing file keeps its own. An existing file that
// may not be written (no write bit at all, or none for this user) is refused with
// "Dateizugriff verweigert", as is anything that is not a regular file: the rename must not
// become a way around a file's protection, nor replace a folder or a device.
//
// The order of writes and flushes and every state a crash can leave: docs/IN-PLACE.md.

#include "engine/Fd.h"
#include "engine/RunSignals.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace tolvaran {

// Where a replacement will go, as found at one moment: the folder (links resolved), held
// open, the name in it and the file that was there, if any, held open for reading where we
// may (so that a lock can be taken on it).
class ReplacePlace {
  public:
    explicit ReplacePlace(const std::string& path); // throws EInOutError
    ReplacePlace(ReplacePlace&& other) noexcept = default;
    ReplacePlace& operator=(ReplacePlace&&) = delete;
    ReplacePlace(const ReplacePlace&) = delete;
    ReplacePlace& operator=(const ReplacePlace&) = delete;
    ~ReplacePlace() = default;

    const std::string& path() const noexcept { return m_path; }
    const std::string& target() const noexcept { return m_target; } // links resolved
    int folder() const noexcept { return m_folder.get(); }
    const std::string& name() const noexcept { return m_name; }
    bool exists() const noexcept { return m_exists; }
    const struct stat& old() const noexcept { return m_old; }
    int oldFile() const noexcept { return m_oldFile.get(); } // -1: none, or not readable for us

    // Whether the name still leads to the file found (the same device and inode, not a link
    // put in its place), or still to nothing.
    bool unchanged() const noexcept;

  private:
    [[noreturn]] void fail(int err) const;

    std::string m_path;
    std::string m_target;
    std::string m_name;
    Fd m_folder;
    Fd m_oldFile; // closed before the folder
    bool m_exists = false;
    struct stat m_old {};
};

class ReplaceFile {
  public:
    // throws EInOutError
    explicit ReplaceFile(const std::string& path, mode_t newFileMode = 0666);
    explicit ReplaceFile(ReplacePlace&& place, mode_t newFileMode = 0666);
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;
    ~ReplaceFile();

    void write(const std::uint8_t* data, std::size_t size); // throws EInOutError
    void commit();                                          // throws EInOutError

    // The file that commit() replaces or creates, symbolic links resolved.
    const std::string& target() const noexcept { return m_place.target(); }

  private:
    [[noreturn]] void fail(int err) const;
    void linkUnnamed(); // gives the unnamed content its temporary name
    // The temporary name for each attempt to create it: the one name first, then random ones.
    std::function<std::string(int)> temporaryNameFor() const;

    ReplacePlace m_place;
    std::string m_temporary; // the temporary name in the folder, once there is one
    Fd m_fd;
    bool m_unnamed = false; // made with O_TMPFILE, not linked yet
    bool m_committed = false;
    mode_t m_newMode = 0; // for a file that does not exist yet
    SignalCleanup m_onSignal;
};

} // namespace tolvaran
