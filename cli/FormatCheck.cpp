#include "cli/FormatCheck.h"

#include <algorithm>
#include <array>
#include <vector>
#include <zlib.h>

namespace tolvaran::cli {

namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

std::uint16_t LittleEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> start) {
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

// The chunks whose CRC matches, from the signature on, until the first that does not.
std::size_t PngChunks(std::span<const std::uint8_t> bytes) {
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = BigEndian32(&bytes[at]);
        if (length > bytes.size() - at - 12)
            break;
        const uLong crc = ::crc32(0, &bytes[at + 4], static_cast<uInt>(length + 4));
        if (crc != BigEndian32(&bytes[at + 8 + length]))
            break;
        at += 12 + length;
    }
    return at;
}

// The input that inflate takes before it meets an error (all of it when none comes).
std::size_t Inflated(std::span<const std::uint8_t> bytes, int windowBits) {
    z_stream stream{};
    if (::inflateInit2(&stream, windowBits) != Z_OK)
        return 0;
    std::array<Bytef, 16384> out{};
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    while (result == Z_OK) { // until the stream's end, an error, or the end of the beginning
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        result = ::inflate(&stream, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the beginning ends, the stream does not: all of it checked out
    }
    const std::size_t taken = bytes.size() - stream.avail_in;
    ::inflateEnd(&stream);
    return taken;
}

} // namespace

std::size_t ConfirmedBytes(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> png = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1A, '\n'};
    static constexpr std::array<std::uint8_t, 3> gzip = {0x1F, 0x8B, 0x08};
    static constexpr std::array<std::uint8_t, 4> zip = {'P', 'K', 3, 4};
    if (StartsWith(bytes, png))
        return PngChunks(bytes);
    if (StartsWith(bytes, gzip))
        return Inflated(bytes, 16 + MAX_WBITS);
    if (StartsWith(bytes, zip) && bytes.size() >= 30 && LittleEndian16(&bytes[8]) == Z_DEFLATED) {
        const std::size_t data = 30u + LittleEndian16(&bytes[26]) + LittleEndian16(&bytes[28]);
        if (data < bytes.size())
            return data + Inflated(bytes.subspan(data), -MAX_WBITS);
    }
    return 0;
}

} // namespace tolvaran::cli
