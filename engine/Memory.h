#pragma once
// How much memory the program may still take before the system refuses it or kills it: the
// one answer that every whole-file run asks before it takes the memory.

#include <cstdint>
#include <limits>

namespace tolvaran {

inline constexpr std::uint64_t kNoMemoryLimit = std::numeric_limits<std::uint64_t>::max();

// The least of what is left under each limit that holds for this process: its memory cgroup
// and every cgroup above it (cgroup v2 memory.max, v1 memory.limit_in_bytes, less what is in
// use there; file cache that can be dropped counts as free), the system's MemAvailable, and
// the address-space and data-segment limits (RLIMIT_AS, RLIMIT_DATA) less what the process
// holds of them. kNoMemoryLimit where none of them can be read.
std::uint64_t UsableMemory();

} // namespace tolvaran
