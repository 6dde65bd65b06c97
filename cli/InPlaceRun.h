#pragma once
// The companion's --in-place: every file is coded into itself, keeping its inode, owner and
// links: smaller files through the engine's batch, which flushes once per group of files;
// files larger than a group through the moving hot zone (see HotZone.h), which writes each
// byte once and needs no room for a copy.

#include "engine/Cipher.h"
#include "engine/InPlaceBatch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvaran::cli {

class Progress;

// Reads each file (held since its checks) in pieces of `buffer`'s size and codes them into
// its journal, or through the hot zone; one outcome per file, in order. `direction` (the
// coder's) goes into the hot zone's record and into the record of a batch.
std::vector<InPlaceOutcome> CodeInPlace(std::vector<HeldFile> files, Direction direction,
                                        const PassCoder& coder, std::vector<std::uint8_t>& buffer,
                                        Progress& progress);

} // namespace tolvaran::cli
