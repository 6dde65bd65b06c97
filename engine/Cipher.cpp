#include "engine/Cipher.h"

#include <algorithm>
#include <stdexcept>

namespace tolvaran {

namespace {

struct Digits {
    unsigned tens; // the whole quotient, 0..25
    unsigned ones; // 0..9
    bool paritiesMatch;
};

Digits SplitCodeByte(std::uint8_t k) {
    const unsigned t = k / 10u;
    const unsigned o = k % 10u;
    return {t, o, (t & 1u) == (o & 1u)};
}

std::uint8_t Wrap(unsigned value) {
    return static_cast<std::uint8_t>(value & 0xFFu);
}

// Adds t[i] to d[i] for i < n. Written in fixed 64-byte blocks because g++ vectorises those
// at -O2 but not a plain loop over the whole length.
void AddBytes(std::uint8_t* __restrict d, const std::uint8_t* __restrict t, std::size_t n) {
    constexpr std::size_t kBlock = 64;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (std::size_t j = 0; j < kBlock; ++j)
            d[i + j] = static_cast<std::uint8_t>(d[i + j] + t[i + j]);
    }
    for (; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(d[i] + t[i]);
}

} // namespace

std::uint8_t EncodeByte(std::uint8_t x, std::uint8_t k) {
    const Digits c = SplitCodeByte(k);
    // Unsigned arithmetic wraps modulo 2^32; the low 8 bits are the result modulo 256.
    const unsigned x1 = x + 2u * c.ones - c.tens * c.ones;
    return Wrap(c.paritiesMatch ? x1 - k : x1 + k);
}

std::uint8_t DecodeByte(std::uint8_t y, std::uint8_t k) {
    const Digits c = SplitCodeByte(k);
    const unsigned z = c.paritiesMatch ? y + unsigned{k} : y - unsigned{k};
    return Wrap(z + c.tens * c.ones - 2u * c.ones);
}

std::uint8_t PassShift(std::uint8_t k, Direction direction, std::uint64_t passes) {
    // EncodeByte adds the same amount to every byte, so its value at 0 is the amount.
    const unsigned one = direction == Direction::Encode ? EncodeByte(0, k) : DecodeByte(0, k);
    return Wrap(one * static_cast<unsigned>(passes & 0xFFu));
}

PassCoder::PassCoder(std::string_view code, Direction direction, std::uint64_t passes)
    : m_period(code.size()) {
    if (m_period == 0)
        return;
    m_shifts.resize(m_period + kChunk);
    for (std::size_t i = 0; i < m_period; ++i) {
        m_shifts[i] = PassShift(static_cast<std::uint8_t>(code[i]), direction, passes);
        if (m_shifts[i] != 0)
            m_identity = false;
    }
    for (std::size_t i = m_period; i < m_shifts.size(); ++i)
        m_shifts[i] = m_shifts[i - m_period];
}

void PassCoder::apply(std::span<std::uint8_t> data, std::uint64_t offset) const {
    if (data.empty())
        return;
    if (m_period == 0)
        throw std::invalid_argument("PassCoder: empty code for a non-empty buffer");
    if (m_identity)
        return;
    std::size_t pos = static_cast<std::size_t>(offset % m_period);
    std::uint8_t* d = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const std::size_t n = std::min(left, kChunk);
        AddBytes(d, m_shifts.data() + pos, n);
        d += n;
        left -= n;
        pos = (pos + n) % m_period;
    }
}

void EncodePass(std::span<std::uint8_t> data, std::string_view code) {
    PassCoder(code, Direction::Encode, 1).apply(data, 0);
}

void DecodePass(std::span<std::uint8_t> data, std::string_view code) {
    PassCoder(code, Direction::Decode, 1).apply(data, 0);
}

} // namespace tolvaran
