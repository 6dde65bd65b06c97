#include "engine/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvaran;

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The first character of `bytes` as the strict decoder reads it, and how many bytes it took.
std::pair<char32_t, std::size_t> firstCharacter(std::string_view bytes) {
    std::size_t i = 0;
    char32_t cp = kInvalid;
    return NextUtf8CodePoint(bytes, i, cp) ? std::pair{cp, i} : std::pair{kInvalid, i};
}

} // namespace

TEST(Utf8, DecodesStrictlyAndLeavesTheBytesOfAnInvalidSequence) {
    const struct {
        std::string bytes;
        char32_t cp;
        std::size_t taken;
    } cases[] = {
        {"A", U'A', 1},
        {"\x7F", 0x7F, 1},
        {"\xC3\xA4z", U'ä', 2},
        {"\xE2\x82\xAC", U'€', 3},
        {"\xF0\x9F\x94\x91", 0x1F511, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80", kInvalid, 0},             // a stray continuation byte
        {"\xC1\xBF", kInvalid, 0},         // overlong two-byte form
        {"\xE0\x9F\xBF", kInvalid, 0},     // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", kInvalid, 0}, // overlong four-byte form
        {"\xED\xA0\x80", kInvalid, 0},     // a surrogate
        {"\xF4\x90\x80\x80", kInvalid, 0}, // above U+10FFFF
        {"\xF5\x80\x80\x80", kInvalid, 0},
        {"\xF8\x88\x80\x80\x80", kInvalid, 0},
        {"\xFF", kInvalid, 0},
        {"\xE2\x28\xA1", kInvalid, 0}, // broken continuation
        {"\xE2\x82", kInvalid, 0},     // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstCharacter(c.bytes), std::pair(c.cp, c.taken)) << c.bytes;
        EXPECT_EQ(IsValidUtf8(c.bytes), c.cp != kInvalid) << c.bytes;
    }
}

TEST(Utf8, LeadBytesAnnounceTheirLengthByTheirBits) {
    const std::pair<unsigned char, std::size_t> cases[] = {
        {0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFF, 1},
    };
    for (const auto& [lead, length] : cases)
        EXPECT_EQ(Utf8SequenceLength(lead), length) << int{lead};
}

TEST(Utf8, EncodingRoundTripsEveryLength) {
    for (const char32_t cp :
         {U'A', U'ä', U'€', char32_t{0xFFFF}, char32_t{0x1F511}, char32_t{0x10FFFF}}) {
        std::string bytes;
        AppendUtf8(bytes, cp);
        EXPECT_EQ(firstCharacter(bytes), std::pair(cp, bytes.size())) << bytes;
    }
}

// Counting and cutting never split a sequence, valid or not; a cut-short sequence at the end
// is dropped by the whole length (a stray lead byte by the length its bits announce).
TEST(Utf8, CountsAndCutsByCharacters) {
    const struct {
        std::string text;
        std::size_t length, firstTwo, lastTwo, whole;
    } cases[] = {
        {"", 0, 0, 0, 0},
        {"abc", 3, 2, 1, 3},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", 3, 4, 2, 6}, // äöü
        {"a\xE2\x82\xAC", 2, 4, 0, 4},            // a€
        {"a\xE2\x82", 2, 3, 0, 1},                // a and a cut euro sign
        {"ab\xF0\x9F\x94\x91", 3, 2, 1, 6},       // ab and a key
        {"ab\xF0\x9F\x94", 3, 2, 1, 2},           // the key cut short
        {"\x80\x80"
         "a",
         1, 3, 0, 3},                      // stray continuation bytes first
        {"ab\xC0", 3, 2, 1, 2},            // a lead byte that is never valid
        {"ab\xF8", 3, 2, 1, 3},            // a byte that announces nothing
        {"x\x80\x80\x80\x80", 1, 5, 0, 5}, // more than a sequence can hold
        {"\xED\xA0\x80", 1, 3, 0, 3},      // a surrogate, complete
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utf8Length(c.text), c.length);
        EXPECT_EQ(Utf8PrefixLength(c.text, 2), c.firstTwo);
        EXPECT_EQ(Utf8SuffixStart(c.text, 2), c.lastTwo);
        EXPECT_EQ(Utf8WholeLength(c.text), c.whole);
    }
}
