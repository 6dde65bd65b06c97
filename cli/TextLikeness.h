#pragma once
// How much a run of bytes looks like written text: letters, blanks and line ends in the
// proportions of prose or source code, read as UTF-8 where the bytes are valid UTF-8 and as
// Windows-1252 otherwise. The file kind recogniser leaves plain text to this score.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvaran::cli {

// How often each byte value occurs.
using ByteCounts = std::array<std::size_t, 256>;
ByteCounts CountBytes(std::span<const std::uint8_t> bytes);

// Bits per character by which the bytes fit natural text better than bytes drawn at random:
// about 1 for prose, below 0 for coded or compressed data. 0 for no bytes.
double TextLikeness(std::span<const std::uint8_t> bytes);
// The same, given the counts of `bytes` (for a caller that needs them as well).
double TextLikeness(std::span<const std::uint8_t> bytes, const ByteCounts& counts);

// The score from which bytes count as text.
inline constexpr double kTextLikenessThreshold = 0.5;

} // namespace tolvaran::cli
