#pragma once
// Codes one file into another in pieces through one reused buffer, so that memory stays flat
// whatever the file size. The coding of a byte depends only on the byte, its position and the
// code, so the pieces give exactly the bytes of a whole-file run. Coding in place is the
// engine's (see cli/InPlaceRun.h).

#include "engine/Cipher.h"
#include "engine/Fd.h"
#include "engine/ReplaceFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tolvaran::cli {

class Progress;

// About 1 MiB: large enough that system calls cost nothing, small enough to stay in cache.
inline constexpr std::size_t kStreamBufferSize = 1 << 20;

// The two files of a run, taken hold of once, before the code is asked for: the source open
// for reading under a shared lock (a named pipe is only looked at: opening it waits for its
// writer), and the target's place (see engine/ReplaceFile.h). Whatever is put under either
// name while the user types changes nothing: the source read is the file opened here, and a
// target that is no longer the file found here is refused before a byte is written. A file
// that one of our programs is writing (it holds the exclusive lock) is refused with code 32,
// so that no one gets a copy of which one part is old and the rest new. Throws FileError.
class TwoFiles {
  public:
    TwoFiles(const std::string& source, const std::string& target);

    // The bytes the run will read from a regular source (standard input from where it stands);
    // none for a pipe or a terminal, whose end is not known beforehand.
    std::optional<std::uint64_t> sourceLength() const;

  private:
    friend void CodeFile(TwoFiles& files, const PassCoder& coder, std::vector<std::uint8_t>& buffer,
                         Progress& progress);
    int sourceFd();

    std::string m_source, m_target;
    Fd m_in{-1};
    struct stat m_sourceStat {};
    std::unique_ptr<ReplacePlace> m_place; // none for standard output
};

// Reads the source (standard input for "-") and writes the coded bytes through a replacement
// of the target, which is another file: the target changes only when every byte is written
// and flushed, and the source is only ever opened for reading. A target of "-" is standard
// output, which takes the bytes as they come. Throws FileError naming the file whose step
// failed, and no file is left half-written; a signal ends the program through the run's
// RunSignalScope.
void CodeFile(TwoFiles& files, const PassCoder& coder, std::vector<std::uint8_t>& buffer,
              Progress& progress);

} // namespace tolvaran::cli
