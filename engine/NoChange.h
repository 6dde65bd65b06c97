#pragma once
// A code and a depth that leave every byte as it was. Each code byte adds one fixed amount per
// pass, so a depth acts modulo 256: depth 256 changes nothing with any code, and with some codes
// far smaller depths do the same (a code of "0" at depth 4). Such a run would write the plain
// file under the name of a coded one, so both programs refuse it before any file is touched.

#include "engine/Cipher.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvaran {

// True when `depth` >= 1 passes of the non-empty `code` change no byte of any file.
bool ChangesNoByte(std::string_view code, std::int64_t depth);

// Why such a run is refused and what to do instead; German, without the full stop.
std::string NoChangeMessage(Direction direction);

} // namespace tolvaran
