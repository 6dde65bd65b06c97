#pragma once
// The byte cipher: every code byte k stands for one fixed shift s(k) modulo 256, which
// encryption adds and decryption subtracts. Byte j of a buffer is coded with code
// character (j mod L) + 1, and every pass starts again at the first code character.

#include <cstdint>
#include <span>
#include <string_view>

namespace tolvaran {

std::uint8_t EncodeByte(std::uint8_t x, std::uint8_t k);
std::uint8_t DecodeByte(std::uint8_t y, std::uint8_t k);

enum class Direction { Encode, Decode };

// The amount that `passes` passes in `direction` add to a byte under code byte k.
std::uint8_t PassShift(std::uint8_t k, Direction direction, std::uint64_t passes);

// Codes `passes` passes at once over `data`, whose first byte stands at position `offset`
// of the whole file (so that a file can be coded in pieces). The code holds Windows-1252
// bytes and must not be empty unless `data` is. One pass is `passes` == 1.
class PassCoder {
public:
    PassCoder(std::string_view code, Direction direction, std::uint64_t passes);
    void apply(std::span<std::uint8_t> data, std::uint64_t offset) const;

private:
    // ... chosen by the implementation (a table of shifts, repeated for vectorised adds)
};

// One pass over a whole buffer, in place.
void EncodePass(std::span<std::uint8_t> data, std::string_view code);
void DecodePass(std::span<std::uint8_t> data, std::string_view code);

} // namespace tolvaran
