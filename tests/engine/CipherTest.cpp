/*
 * Tests the byte cipher in layers, each resting on the one before. Hand-worked rows pin
 * EncodeByte, DecodeByte and PassShift; Reference then repeats those two byte functions one pass
 * at a time and serves as the yardstick for PassCoder, which takes the whole number of passes at
 * once. The remaining cases use arithmetic modulo 256, known shifts and comparisons between two
 * codings. Random data and codes come from fixed seeds, so a failing case comes back on the next
 * run.
 */
#include "engine/Cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tolvaran;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform; the
// cast keeps the low eight bits of each number.
Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

// The result may hold zero bytes, so it has to travel as a std::string with its length, not as a C
// string.
std::string RandomCode(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out)
        c = static_cast<char>(rng()); // all 256 byte values, high ones negative as char
    return out;
}

// The pass written out as plainly as possible: byte j with code byte (j mod L), one pass
// after another.
Bytes Reference(Bytes data, const std::string& code, Direction dir, unsigned passes) {
    // The code must not be empty when there is data, since j % code.size() would divide by zero. j
    // starts at 0 in each pass, so a byte meets the same code byte every time.
    for (unsigned p = 0; p < passes; ++p) {
        for (std::size_t j = 0; j < data.size(); ++j) {
            // A char can be negative: '\xE9' is -23 where char is signed and has to count as 233.
            const auto k = static_cast<std::uint8_t>(code[j % code.size()]);
            data[j] = dir == Direction::Encode ? EncodeByte(data[j], k) : DecodeByte(data[j], k);
        }
    }
    return data;
}

// Takes the data by value, so the caller's plain bytes stay as they were for the comparison.
// Offset 0 puts the first byte at the first code byte.
Bytes Coded(Bytes data, const std::string& code, Direction dir, std::uint64_t passes) {
    PassCoder(code, dir, passes).apply(data, 0);
    return data;
}

} // namespace

// Worked by hand: t = k div 10, o = k mod 10; x1 = x + 2o - t*o; then y = x1 - k when t and o
// have the same parity, else y = x1 + k; all modulo 256.
struct HandCase {
    // x is the byte before one encoding pass, k the code byte as a number from 0 to 255, y the
    // byte after it.
    std::uint8_t x, k, y;
    const char* why;
};

// t is not a single decimal digit: it reaches 25 for k=255, and its parity is that of the whole
// quotient, so k=135 gives t=13 and o=5, both odd.
const HandCase kHandCases[] = {
    {10, 0, 10, "k=0: t=0,o=0 match: x+0-0"},
    {10, 4, 14, "k=4: t=0,o=4 match: x1=x+8, y=x1-4=x+4"},
    {10, 7, 31, "k=7: t=0,o=7 differ: x1=x+14, y=x1+7=x+21"},
    {240, 9, 11, "k=9: t=0,o=9 differ: x1=x+18, y=x+27=267 -> 11 (wrap past 255)"},
    {100, 40, 60, "k=40: t=4,o=0 match: y=x-40"},
    {100, 50, 150, "k=50: t=5,o=0 differ: y=x+50"},
    {10, 40, 226, "k=40: 10-40=-30 -> 226 (wrap below 0)"},
    {100, 22, 78, "k=22: t=2,o=2 match: x1=x+4-4=x, y=x-22"},
    {100, 23, 123, "k=23: t=2,o=3 differ: x1=x+6-6=x, y=x+23"},
    {0, 108, 84, "k=108: t=10,o=8 match: x1=x+16-80=x-64, y=x-172 -> 84"},
    {0, 135, 66, "k=135: t=13,o=5 match: x1=x+10-65=x-55, y=x-190 -> 66"},
    {0, 233, 216, "k=233 'e acute': t=23,o=3 match: x1=x-63, y=x-296 -> 216"},
    {200, 255, 86, "k=255: t=25,o=5 match: x1=x+10-125, y=x-370 -> x+142=342 -> 86"},
    {200, 95, 70, "k=95 '_': t=9,o=5 match: x1=x+10-45, y=x-130 -> 70"},
    {255, 1, 2, "k=1: t=0,o=1 differ: x1=x+2, y=x+3=258 -> 2"},
};

TEST(ByteCipher, HandWorkedCases) {
    for (const auto& c : kHandCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(EncodeByte(c.x, c.k), c.y);
        EXPECT_EQ(DecodeByte(c.y, c.k), c.x);
        // The difference is an int and may be negative; the cast brings it back modulo 256. For
        // x=240, k=9, y=11 it is -229, which becomes 27; the decoding shift is 229, and 27 + 229 =
        // 256.
        EXPECT_EQ(PassShift(c.k, Direction::Encode, 1), static_cast<std::uint8_t>(c.y - c.x));
        EXPECT_EQ(PassShift(c.k, Direction::Decode, 1), static_cast<std::uint8_t>(c.x - c.y));
    }
}

TEST(ByteCipher, EveryPairRoundTripsAndShiftDependsOnCodeByteOnly) {
    for (unsigned k = 0; k < 256; ++k) {
        const auto kk = static_cast<std::uint8_t>(k);
        // Taken once per code byte, outside the loop over x: that the same s fits all 256 values
        // of x is what allows passes to be summed up as one addition.
        const std::uint8_t s = PassShift(kk, Direction::Encode, 1);
        for (unsigned x = 0; x < 256; ++x) {
            const auto xx = static_cast<std::uint8_t>(x);
            const std::uint8_t y = EncodeByte(xx, kk);
            ASSERT_EQ(DecodeByte(y, kk), xx) << "x=" << x << " k=" << k;
            ASSERT_EQ(EncodeByte(DecodeByte(xx, kk), kk), xx) << "x=" << x << " k=" << k;
            ASSERT_EQ(y, static_cast<std::uint8_t>(xx + s)) << "x=" << x << " k=" << k;
        }
    }
}

// n passes shift a byte by n times the single shift, modulo 256.
TEST(PassShift, FollowsTheNumberOfPassesModulo256) {
    for (unsigned k = 0; k < 256; ++k) {
        const auto kk = static_cast<std::uint8_t>(k);
        const std::uint8_t one = PassShift(kk, Direction::Encode, 1);
        EXPECT_EQ(PassShift(kk, Direction::Encode, 0), 0);
        EXPECT_EQ(PassShift(kk, Direction::Encode, 256), 0);
        EXPECT_EQ(PassShift(kk, Direction::Encode, 3), static_cast<std::uint8_t>(3 * one));
        // 2147483647 is 2^31 - 1, which leaves 255 modulo 256.
        EXPECT_EQ(PassShift(kk, Direction::Encode, 2147483647u),
                  static_cast<std::uint8_t>(255 * one));
        // 2^63 is a multiple of 256, so just the added 1 counts. A count held as a double would
        // lose that 1 and give shift 0.
        EXPECT_EQ(PassShift(kk, Direction::Encode, (std::uint64_t{1} << 63) + 1), one);
        // The two shifts add up as int, so the sum is cast before it is compared: for k=1 it is
        // 235 + 21 = 256, which becomes 0.
        EXPECT_EQ(static_cast<std::uint8_t>(PassShift(kk, Direction::Decode, 7) +
                                            PassShift(kk, Direction::Encode, 7)),
                  0);
    }
}

// Lengths around the 64-byte blocks and the 4096-byte chunks, codes from 1 byte to longer
// than a chunk.
TEST(PassCoder, MatchesThePlainPassForManyShapes) {
    const std::size_t lengths[] = {1, 63, 64, 65, 4095, 4096, 4097, 10000};
    // 3 and 12 do not divide 64 or 4096, so the code stands at a different character when the next
    // block or chunk begins; 64 fits both exactly.
    const std::size_t codeLengths[] = {1, 3, 12, 64, 4097, 5000};
    unsigned seed = 1;
    for (std::size_t n : lengths) {
        for (std::size_t codeLength : codeLengths) {
            SCOPED_TRACE("n=" + std::to_string(n) + " codeLength=" + std::to_string(codeLength));
            // The seed moves on with each use, so no two shapes share data or code.
            const Bytes plain = RandomBytes(n, seed++);
            const std::string code = RandomCode(codeLength, seed++);
            EXPECT_EQ(Coded(plain, code, Direction::Encode, 1),
                      Reference(plain, code, Direction::Encode, 1));
            EXPECT_EQ(Coded(plain, code, Direction::Decode, 1),
                      Reference(plain, code, Direction::Decode, 1));
        }
    }
}

TEST(PassCoder, CyclesTheCodeFromItsFirstCharacter) {
    // "\x01\x04": shifts +3 and +4 (k=1: x+3; k=4: x+4), alternating from byte 0.
    Bytes data(5, 100);
    EncodePass(data, "\x01\x04");
    // The fifth byte takes the first character again. This odd length matters for the second pass:
    // had it gone on from where the first stopped, byte 0 would become 103 + 4 = 107 and not 106.
    EXPECT_EQ(data, (Bytes{103, 104, 103, 104, 103}));
    // Every pass starts again at the first character: two passes add twice.
    EncodePass(data, "\x01\x04");
    EXPECT_EQ(data, (Bytes{106, 108, 106, 108, 106}));
    DecodePass(data, "\x01\x04");
    DecodePass(data, "\x01\x04");
    EXPECT_EQ(data, Bytes(5, 100));
}

TEST(PassCoder, OneCharacterCodeKeepsEqualBytesEqual) {
    const Bytes coded = Coded(Bytes(1000, 42), "\xE9", Direction::Encode, 5);
    // Code byte 233 shifts by 216, as in the hand cases; 42 + 5 * 216 = 1122, which is 98 modulo
    // 256.
    EXPECT_EQ(coded, Bytes(1000, static_cast<std::uint8_t>(42 + 5 * 216)));
}

TEST(PassCoder, CodeLongerThanDataUsesOnlyItsHead) {
    const Bytes plain = RandomBytes(10, 7);
    const std::string code = RandomCode(300, 8);
    // Ten bytes reach code positions 0 to 9, so the other 290 characters must have no influence,
    // nor may the length of the code.
    EXPECT_EQ(Coded(plain, code, Direction::Encode, 3),
              Coded(plain, code.substr(0, 10), Direction::Encode, 3));
}

TEST(PassCoder, RepeatedCodeCodesLikeItsUnit) {
    const Bytes plain = RandomBytes(9001, 9);
    // The zero byte is built with an explicit length, because as a C string it would end at once
    // and give an empty code.
    for (const std::string& unit :
         {std::string("ab"), std::string("Geheim\xE9"), std::string(1, '\0')}) {
        std::string repeated;
        for (int i = 0; i < 5; ++i)
            repeated += unit;
        // Position j takes the same character either way, since (j mod 5L) mod L = j mod L.
        EXPECT_EQ(Coded(plain, repeated, Direction::Encode, 2),
                  Coded(plain, unit, Direction::Encode, 2))
            << unit;
    }
}

TEST(PassCoder, DepthMultipleOf256IsTheIdentity) {
    const Bytes plain = RandomBytes(5000, 10);
    const std::string code = RandomCode(17, 11);
    for (std::uint64_t d : {std::uint64_t{256}, std::uint64_t{512}, std::uint64_t{1} << 40})
        EXPECT_EQ(Coded(plain, code, Direction::Encode, d), plain) << d;
    // The same holds for 256 single passes.
    const Bytes head(plain.begin(), plain.begin() + 300);
    EXPECT_EQ(Reference(head, code, Direction::Encode, 256), head);
}

TEST(PassCoder, DPassesAtOnceEqualDSinglePasses) {
    const Bytes plain = RandomBytes(777, 12);
    const std::string code = RandomCode(13, 13);
    // The depths lie on both sides of 256: 257 passes shift like 1, and 300 like 44.
    for (unsigned d : {1u, 2u, 3u, 7u, 255u, 257u, 300u}) {
        for (Direction dir : {Direction::Encode, Direction::Decode}) {
            EXPECT_EQ(Coded(plain, code, dir, d), Reference(plain, code, dir, d)) << d;
        }
        // Decrypting with the same code and depth restores the plain bytes.
        EXPECT_EQ(Coded(Coded(plain, code, Direction::Encode, d), code, Direction::Decode, d),
                  plain)
            << d;
    }
}

TEST(PassCoder, PiecesCodedAtTheirOffsetsEqualTheWhole) {
    const Bytes plain = RandomBytes(20000, 14);
    for (std::size_t codeLength : {std::size_t{1}, std::size_t{7}, std::size_t{5000}}) {
        const std::string code = RandomCode(codeLength, 15);
        // One const coder serves the whole and the pieces; where a piece begins in the code
        // follows from the offset handed to apply.
        const PassCoder coder(code, Direction::Encode, 9);
        Bytes whole = plain;
        coder.apply(whole, 0);

        // Pieces as a reader of 2048-byte blocks would hand them, and some odd cuts.
        const std::size_t cuts[] = {0, 1, 2048, 4096, 4100, 8191, 13000, 19999, 20000};
        Bytes pieces = plain;
        // Neighbouring cuts bound a piece, so the eight pieces cover 0 to 20000 without gap or
        // overlap. With 7 code characters the piece at 4100 starts at code position 4100 mod 7 =
        // 5.
        for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
            coder.apply(std::span(pieces).subspan(cuts[i], cuts[i + 1] - cuts[i]), cuts[i]);
        }
        EXPECT_EQ(pieces, whole) << "codeLength=" << codeLength;
    }
}

TEST(PassCoder, OffsetBeyondFourGigabytesKeepsItsCodePosition) {
    const std::string code = "\x01\x04\x07";                   // shifts +3, +4, +21
    const std::uint64_t offset = (std::uint64_t{1} << 32) + 1; // 2^32 + 1 = 2 mod 3
    Bytes data(3, 0);
    PassCoder(code, Direction::Encode, 1).apply(data, offset);
    // The code positions are 2, 0, 1, hence 21, 3, 4. An offset cut to 32 bits would be 1 and give
    // 4, 21, 3.
    EXPECT_EQ(data, (Bytes{21, 3, 4}));
}

TEST(PassCoder, EmptyData) {
    Bytes empty;
    EXPECT_NO_THROW(EncodePass(empty, ""));
    EXPECT_NO_THROW(DecodePass(empty, ""));
    // An empty code is accepted here, by the constructor too, because no byte asks for a code
    // character.
    EXPECT_NO_THROW(PassCoder("", Direction::Encode, 5).apply(empty, 123));
    EXPECT_NO_THROW(EncodePass(empty, "abc"));
    EXPECT_TRUE(empty.empty());
}

TEST(PassCoder, EmptyCodeWithDataIsRefusedAndLeavesTheDataAlone) {
    Bytes data{1, 2, 3};
    EXPECT_THROW(EncodePass(data, ""), std::invalid_argument);
    // 256 passes would change nothing, yet the empty code is still refused: the check does not
    // depend on the depth.
    EXPECT_THROW(PassCoder("", Direction::Decode, 256).apply(data, 0), std::invalid_argument);
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
}
