#include "engine/Cp1252.h"
#include "engine/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvaran;

TEST(Cp1252, EveryByteRoundTripsAlone) {
    for (unsigned b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = Cp1252ToUtf8(one);
        EXPECT_TRUE(IsValidUtf8(utf8)) << b;
        EXPECT_EQ(Utf8ToCp1252(utf8), one) << b;
    }
}

TEST(Cp1252, AllBytesInOneTextRoundTrip) {
    std::string all;
    for (unsigned b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, KnownCharacters) {
    struct Case {
        std::string cp1252, utf8;
    };
    const Case cases[] = {
        {"Tolvaran", "Tolvaran"},
        {"\x80", "\xE2\x82\xAC"}, // euro sign
        {"Schl\xFC"
         "ssel-Tiefe",
         "Schl\xC3\xBCssel-Tiefe"},                       // u umlaut
        {"\xDF\xE9\xFF", "\xC3\x9F\xC3\xA9\xC3\xBF"},     // sharp s, e acute, y diaeresis
        {"\x8A\x9F\x99", "\xC5\xA0\xC5\xB8\xE2\x84\xA2"}, // S caron, Y diaeresis, trade mark
        {"\x84\x93", "\xE2\x80\x9E\xE2\x80\x9C"},         // German quotes
        {"\xA0", "\xC2\xA0"},                             // no-break space
        // The five undefined bytes stand for the control characters of their own number.
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    }
}

TEST(Cp1252, RefusesWhatItCannotHoldOrRead) {
    const std::string refused[] = {
        "\xC5\x82",         // l with stroke: not in the code page
        "\xF0\x9F\x94\x91", // an emoji, outside the BMP
        "\xC2\x80",         // U+0080: byte 0x80 is the euro sign, not this control
        "\xC2\x9F",         // U+009F, likewise taken by Y diaeresis
        "ab\xFC",           // Latin-1 byte, not UTF-8
        "\xC3",             // truncated sequence
        "\xE2\x82",         // truncated in the middle
        "\xC0\xAF",         // overlong '/'
        "\xE0\x80\xAF",     // overlong '/'
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\x80",             // stray continuation byte
    };
    for (const auto& s : refused)
        EXPECT_EQ(Utf8ToCp1252(s), std::nullopt) << testing::PrintToString(s);
}

TEST(Utf8, Validity) {
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("Code \xE2\x82\xAC \xC5\x82 \xF0\x9F\x94\x91"));
    EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF")); // U+10FFFF, the last code point
    EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBF"));     // U+FFFF
    EXPECT_FALSE(IsValidUtf8("\xFF"));
    EXPECT_FALSE(IsValidUtf8("\xC1\xBF"));         // overlong
    EXPECT_FALSE(IsValidUtf8("\xF0\x8F\xBF\xBF")); // overlong 4-byte form
    EXPECT_FALSE(IsValidUtf8("\xED\xBF\xBF"));     // a surrogate
    EXPECT_FALSE(IsValidUtf8("\xE2\x28\xA1"));     // broken continuation
    EXPECT_FALSE(IsValidUtf8("ok\xF0\x9F\x94"));   // cut at the end
}
