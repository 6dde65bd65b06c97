#pragma once
// Codes one file into another in pieces through one reused buffer, so that memory stays flat
// whatever the file size. The coding of a byte depends only on the byte, its position and the
// code, so the pieces give exactly the bytes of a whole-file run. Coding in place is the
// engine's (see cli/InPlaceRun.h).

#include "engine/Cipher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvaran::cli {

class Progress;

// About 1 MiB: large enough that system calls cost nothing, small enough to stay in cache.
inline constexpr std::size_t kStreamBufferSize = 1 << 20;

// Reads `source` (standard input for "-") and writes the coded bytes through a replacement
// of `target`, which is another file: the target changes only when every byte is written and
// flushed, and the source is only ever opened for reading. A target of "-" is standard
// output, which takes the bytes as they come. Throws FileError naming the file whose step
// failed, and no file is left half-written; a signal ends the program through the run's
// RunSignalScope.
void codeFile(const std::string& source, const std::string& target, const PassCoder& coder,
              std::vector<std::uint8_t>& buffer, Progress& progress);

} // namespace tolvaran::cli
