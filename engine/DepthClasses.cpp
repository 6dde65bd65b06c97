/*
 * Finds the lowest set bit among the shifts of the code bytes that meet the file, and derives from
 * it how many depths differ.
 */
#include "engine/DepthClasses.h"

#include "engine/Cipher.h"

#include <algorithm>
#include <bit>

namespace tolvaran {

std::uint32_t DepthPeriod(std::string_view code, std::uint64_t length) {
    const std::string_view used = code.substr(0, std::min<std::uint64_t>(code.size(), length));
    int twos = 8; // the power of two shared by every shift, 2^8 standing for "all are 0"
    for (const char k : used) {
        const std::uint8_t shift = PassShift(static_cast<std::uint8_t>(k), Direction::Encode, 1);
        if (shift != 0)
            twos = std::min(twos, std::countr_zero(shift));
    }
    // Shifts 4 and 6 end in two and one zero bits, so twos is 1 and the period 128. Without a
    // nonzero shift twos stays 8, which gives 1.
    return 256u >> twos;
}

std::vector<std::int32_t> CandidateDepths(std::string_view code, std::uint64_t length) {
    const std::uint32_t period = DepthPeriod(code, length);
    std::vector<std::int32_t> depths;
    for (std::uint32_t depth = 1; depth < period; ++depth)
        depths.push_back(static_cast<std::int32_t>(depth));
    return depths;
}

} // namespace tolvaran
