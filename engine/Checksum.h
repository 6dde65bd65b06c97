#pragma once
// A fast 64-bit checksum of a byte stream (the XXH64 construction), fed in pieces of any size:
// the result depends only on the bytes. It tells a journal's content from a damaged one; it is
// no protection against someone who forges content on purpose.

#include <cstddef>
#include <cstdint>

namespace tolvaran {

class Checksum {
  public:
    Checksum() noexcept;
    void add(const std::uint8_t* data, std::size_t size) noexcept;
    std::uint64_t value() const noexcept;

  private:
    std::uint64_t m_lane[4];
    std::uint8_t m_tail[32];
    std::size_t m_tailSize = 0;
    std::uint64_t m_total = 0;
};

} // namespace tolvaran
