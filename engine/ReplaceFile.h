#pragma once
// Replaces a file's content without ever leaving it half-written: the new content goes to a
// fresh file beside it (same folder, same permissions), is flushed to the disk, and is renamed
// over the old file only when complete. A path that is a symbolic link keeps being a link:
// the file it points to is the one replaced. Until commit() the old file is untouched, and a
// ReplaceFile destroyed without commit() removes what it wrote.
//
// A path whose file does not exist yet is created (mode 0666 less the umask). An existing
// file that may not be written (no write bit at all, or none for this user) is refused with
// "Dateizugriff verweigert", as is anything that is not a regular file: the rename must not
// become a way around a file's protection, nor replace a folder or a device.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvaran {

class ReplaceFile {
  public:
    explicit ReplaceFile(const std::string& path); // throws EInOutError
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
};

} // namespace tolvaran
