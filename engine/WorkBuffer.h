#pragma once
// The work buffer: the whole source file in memory, loaded before the cipher passes and saved
// to the target after them, in 2048-byte blocks through the file routines. One set for the
// whole program: the engine serves one run at a time.

#include "engine/Cipher.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tolvaran {

// Memory for a whole file: an anonymous mapping (advised for huge pages when large), with
// room for one block more than asked, so that a block read never runs past its end.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size); // throws EOutOfMemory
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    std::uint8_t* data() { return m_data; }
    std::size_t size() const { return m_size; }
    std::span<std::uint8_t> bytes() { return {m_data, m_size}; }

  private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    void* m_map = nullptr;
    std::size_t m_mapLength = 0;
};

inline constexpr std::size_t kTransferBlock = 2048;

extern ByteBuffer WorkBuffer;
extern std::int64_t LastIndex; // the file's size minus one; -1 for an empty file

// Reads the whole source into WorkBuffer, after making sure that it fits the memory the
// program may use (EOutOfMemory before anything is read or made otherwise). When Target
// differs from Source (exact string comparison), the source is only read, and the target's
// new content is begun beside it (engine/ReplaceFile.h): the old target stays as it is until
// the save. On failure every file it opened is closed again.
void LoadWorkBuffer(const std::string& Source, const std::string& Target);

// Writes WorkBuffer to the target and closes every file the load opened. In place, the coded
// bytes go to a journal first and overwrite the source file itself only once all are on the
// disk: a failure before that leaves the source as it was, one during the overwrite names the
// journal that holds the whole result (see engine/InPlaceFile.h). With two files, the new
// content is flushed to the disk and only then put in the target's place, so that a failure,
// a signal or a kill at any moment leaves the old target whole (or no target, where there was
// none). A file larger than a group is written in place through the moving hot zone instead
// (see engine/HotZone.h), whose record keeps `direction` for the run's recovery. Returns what
// is left to say about a file coded in place (its journal or record that could not be removed,
// set-ID bits or capabilities not given back), else empty.
std::string SaveWorkBuffer(const std::string& Source, const std::string& Target,
                           Direction direction);

// Notes which files the two paths lead to now (links followed), as a command checked them
// before it asked for the code. The next load of exactly these two paths must find the same
// files under them: a file replaced meanwhile (another user's link put under the name in a
// shared folder, a file where there was none) is refused with IoCode::FileReplaced before
// anything is read or emptied. The note holds for one load of these paths.
void NoteCheckedFiles(const std::string& source, const std::string& target);

// After a failure between the load and the save: closes whatever the load left open.
void CloseWorkFiles() noexcept;

} // namespace tolvaran
