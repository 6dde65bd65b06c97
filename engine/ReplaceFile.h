#pragma once
// Replaces a file's content without ever leaving it half-written: the new content goes to a
// fresh file beside it (same folder, same permissions), is flushed to the disk, and is renamed
// over the old file only when complete. A path that is a symbolic link keeps being a link:
// the file it points to is the one replaced. Until commit() the old file is untouched, and a
// ReplaceFile destroyed without commit() removes what it wrote.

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

private:
    std::string m_target;    // the file that is replaced, links resolved
    std::string m_temporary; // the new content, until commit()
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace tolvaran
