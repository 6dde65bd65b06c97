#pragma once
// The companion's --in-place: every file is coded into itself through the engine's batch,
// which keeps each file's inode, owner and links and flushes once per group of files.

#include "engine/Cipher.h"
#include "engine/InPlaceBatch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvaran::cli {

class Progress;

// Reads each file (held since its checks) in pieces of `buffer`'s size and codes them into
// its journal; one outcome per file, in order. `direction` goes into the record of a batch.
std::vector<InPlaceOutcome> codeInPlace(std::vector<HeldFile> files, const PassCoder& coder,
                                        std::vector<std::uint8_t>& buffer, Progress& progress,
                                        BatchDirection direction = BatchDirection::None);

} // namespace tolvaran::cli
