#pragma once
// How far the bytes of a compressed kind check out: libmagic looks at a header of a few bytes,
// which a wrong depth can leave intact when the code characters that meet the header shift
// by amounts that the difference of the depths cancels. The data behind it then fails the
// format's own checks (a chunk's CRC, the deflate stream), and at the right depth they pass.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvaran::cli {

// The number of leading bytes that a PNG's chunk CRCs, or a gzip stream or the first entry of
// a ZIP archive inflated, confirm; 0 for other kinds.
std::size_t ConfirmedBytes(std::span<const std::uint8_t> bytes);

} // namespace tolvaran::cli
