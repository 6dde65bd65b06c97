/*
 * Mixes the input in stripes of 32 bytes into four running lanes, and folds lanes, total length
 * and leftover bytes into one number on request. Between calls of add() fewer than 32 bytes wait
 * in the tail, so the stripes fall at the same places however the input is cut. value() changes no
 * state: it can be asked midway and adding can go on.
 */
#include "engine/Checksum.h"

#include <cstring>

namespace tolvaran {

namespace {

constexpr std::uint64_t P1 = 11400714785074694791ULL;
constexpr std::uint64_t P2 = 14029467366897019727ULL;
constexpr std::uint64_t P3 = 1609587929392839161ULL;
constexpr std::uint64_t P4 = 9650029242287828579ULL;
constexpr std::uint64_t P5 = 2870177450012600261ULL;

std::uint64_t Rotl(std::uint64_t x, int r) {
    // `r` must stay within 1 to 63: a shift by 64 is undefined.
    return (x << r) | (x >> (64 - r));
}

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    // Copied, not cast, since `p` may have any alignment.
    std::memcpy(&v, p, 8);
    return v; // the machines this runs on are little-endian, as the journal's fields
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input) {
    return Rotl(acc + input * P2, 31) * P1;
}

std::uint64_t Merge(std::uint64_t acc, std::uint64_t lane) {
    return (acc ^ Round(0, lane)) * P1 + P4;
}

void Stripe(std::uint64_t* lane, const std::uint8_t* p) {
    lane[0] = Round(lane[0], Load64(p));
    lane[1] = Round(lane[1], Load64(p + 8));
    lane[2] = Round(lane[2], Load64(p + 16));
    lane[3] = Round(lane[3], Load64(p + 24));
}

} // namespace

Checksum::Checksum() noexcept : m_lane{P1 + P2, P2, 0, 0 - P1}, m_tail{} {}

void Checksum::add(const std::uint8_t* data, std::size_t size) noexcept {
    m_total += size;
    if (m_tailSize > 0) {
        // With 20 bytes waiting and 50 new ones, 12 complete the stripe; of the other 38, 32 go
        // through the loop and 6 wait.
        const std::size_t take = size < 32 - m_tailSize ? size : 32 - m_tailSize;
        std::memcpy(m_tail + m_tailSize, data, take);
        m_tailSize += take;
        data += take;
        size -= take;
        if (m_tailSize < 32)
            return;
        Stripe(m_lane, m_tail);
        m_tailSize = 0;
    }
    // The lanes in locals: stores through m_lane could alias the bytes read, which would keep
    // the compiler from holding them in registers.
    std::uint64_t lane[4] = {m_lane[0], m_lane[1], m_lane[2], m_lane[3]};
    for (; size >= 32; data += 32, size -= 32)
        Stripe(lane, data);
    std::memcpy(m_lane, lane, sizeof lane);
    std::memcpy(m_tail, data, size);
    m_tailSize = size;
}

std::uint64_t Checksum::value() const noexcept {
    std::uint64_t h;
    // Asks the total, not the tail: after exactly 32 bytes the tail is empty but the lanes count.
    if (m_total >= 32) {
        h = Rotl(m_lane[0], 1) + Rotl(m_lane[1], 7) + Rotl(m_lane[2], 12) + Rotl(m_lane[3], 18);
        for (const std::uint64_t lane : m_lane)
            h = Merge(h, lane);
    } else {
        h = P5;
    }
    h += m_total;
    std::size_t i = 0;
    for (; i + 8 <= m_tailSize; i += 8)
        h = Rotl(h ^ Round(0, Load64(m_tail + i)), 27) * P1 + P4;
    // At most 7 bytes are left here, so one step of 4 is enough: a tail of 15 goes as 8, 4 and
    // three single bytes.
    if (i + 4 <= m_tailSize) {
        std::uint32_t v;
        std::memcpy(&v, m_tail + i, 4);
        h = Rotl(h ^ (std::uint64_t{v} * P1), 23) * P2 + P3;
        i += 4;
    }
    for (; i < m_tailSize; ++i)
        h = Rotl(h ^ (m_tail[i] * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

} // namespace tolvaran
