#pragma once
// Which depths decode a file differently. A pass adds s(k) modulo 256 at every position coded
// with code byte k, so depth D adds D * s(k); two depths D and E decode alike exactly when
// (D - E) * s(k) is a multiple of 256 for every code byte that meets the file. With 2^v the
// largest power of two dividing all those s(k) (v = 8 when all are 0), that holds exactly when
// D - E is a multiple of 256 / 2^v: the depths fall into that many classes, and the class of
// depth 0 leaves every byte as it was.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvaran {

// The number of depth classes for a file of `length` bytes (only its first `length` code
// characters meet it): a power of two from 1 (no depth changes a byte) to 256.
std::uint32_t DepthPeriod(std::string_view code, std::uint64_t length);

// The smallest depth of every class that changes something: 1 to DepthPeriod - 1, empty when
// no depth changes a byte.
std::vector<std::int32_t> CandidateDepths(std::string_view code, std::uint64_t length);

} // namespace tolvaran
