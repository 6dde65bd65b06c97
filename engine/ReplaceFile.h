#pragma once
// Replaces a file's content without ever leaving it half-written: the new content goes to a
// fresh file beside it (same folder, same permissions), is flushed to the disk, and is renamed
// over the old file only when complete. A path that is a symbolic link keeps being a link:
// the file it points to is the one replaced. Until commit() the old file is untouched, and a
// ReplaceFile destroyed without commit() removes what it wrote.
//
// A path whose file does not exist yet is created with the given permission bits less the
// umask (a copy's mode, as cp gives it); an existing file keeps its own. The new content is
// readable by this user alone until commit(), and is removed should a signal end the run. An
// existing file that may not be written (no write bit at all, or none for this user) is refused
// with "Dateizugriff verweigert", as is anything that is not a regular file: the rename must not
// become a way around a file's protection, nor replace a folder or a device.

#include "engine/RunSignals.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace tolvaran {

class ReplaceFile {
  public:
    // throws EInOutError
    explicit ReplaceFile(const std::string& path, mode_t newFileMode = 0666);
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;
    ~ReplaceFile();

    void write(const std::uint8_t* data, std::size_t size); // throws EInOutError
    void commit();                                          // throws EInOutError

    // The file that commit() replaces or creates, symbolic links resolved.
    const std::string& target() const noexcept { return m_target; }

  private:
    [[noreturn]] void fail(int err) const;

    std::string m_path;      // as the caller named it, for the error codes
    std::string m_target;    // the file that is replaced, links resolved
    std::string m_temporary; // the new content, until commit()
    int m_fd = -1;
    bool m_committed = false;
    bool m_exists = false;
    struct stat m_old {}; // the file replaced, when it exists
    mode_t m_newMode = 0; // for a file that does not exist yet
    SignalCleanup m_onSignal;
};

} // namespace tolvaran
