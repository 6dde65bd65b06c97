#pragma once
// The byte cipher: every code byte k stands for one fixed shift s(k) modulo 256, which
// encryption adds and decryption subtracts. Byte j of a buffer is coded with code
// character (j mod L) + 1, and every pass starts again at the first code character.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tolvaran {

std::uint8_t EncodeByte(std::uint8_t x, std::uint8_t k);
std::uint8_t DecodeByte(std::uint8_t y, std::uint8_t k);

enum class Direction { Encode, Decode };

// The amount that `passes` passes in `direction` add to a byte under code byte k.
std::uint8_t PassShift(std::uint8_t k, Direction direction, std::uint64_t passes);

// Codes `passes` passes at once over `data`, whose first byte stands at position `offset`
// of the whole file (so that a file can be coded in pieces). The code holds Windows-1252
// bytes and must not be empty unless `data` is (std::invalid_argument otherwise). One pass
// is `passes` == 1.
class PassCoder {
  public:
    PassCoder(std::string_view code, Direction direction, std::uint64_t passes);
    void apply(std::span<std::uint8_t> data, std::uint64_t offset) const;

  private:
    // Bytes added per call of the inner loop; one modulo per chunk, none per byte.
    static constexpr std::size_t kChunk = 4096;

    std::size_t m_period = 0; // L, the code length
    bool m_identity = true;   // every shift is 0: nothing to add
    // m_shifts[i] = shift of code position i mod L, for i < L + kChunk, so that any
    // chunk starting at a code position lies contiguous in the table.
    std::vector<std::uint8_t> m_shifts;
};

// One pass over a whole buffer, in place.
void EncodePass(std::span<std::uint8_t> data, std::string_view code);
void DecodePass(std::span<std::uint8_t> data, std::string_view code);

} // namespace tolvaran
