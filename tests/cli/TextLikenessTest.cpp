// The text score on its own: prose in UTF-8 and in Windows-1252 counts as text; shifted prose,
// one letter or blank repeated (a program's zero bytes after a wrong depth) and random bytes do
// not.
#include "cli/TextLikeness.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

double Score(const std::string& text) {
    return tolvaran::cli::TextLikeness(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(TextLikeness, ProseCountsAndLookAlikesDoNot) {
    const std::string prose = Repeated("Über die Brücke gingen Bären; große Straßen, "
                                       "öde Gärten.\nDer Weg war weit, die Nacht kalt.\n",
                                       20);
    const std::string cp1252 = Repeated("\xDC"
                                        "ber die Br\xFC"
                                        "cke gingen B\xE4ren; gro\xDF"
                                        "e Stra\xDF"
                                        "en.\r\n",
                                        20);
    std::string shifted = prose;
    for (auto& c : shifted)
        c = static_cast<char>(c + 3);
    std::string noise(4096, '\0');
    std::mt19937 random(1);
    for (auto& c : noise)
        c = static_cast<char>(random());
    // Every code byte below the cut is read as cut off, not as Windows-1252.
    const std::string cutUtf8 = prose + "\xC3";

    const double threshold = tolvaran::cli::kTextLikenessThreshold;
    EXPECT_GE(Score(prose), threshold);
    EXPECT_GE(Score(cp1252), threshold);
    EXPECT_GE(Score(cutUtf8), threshold);
    EXPECT_LT(Score(shifted), threshold);
    EXPECT_LT(Score(Repeated("e", 3000)), threshold);
    EXPECT_LT(Score(Repeated("    \x01\x02", 500)), threshold);
    EXPECT_LT(Score(Repeated("abc\x05", 800)), threshold);
    EXPECT_LT(Score(noise), 0);
    EXPECT_EQ(Score(""), 0);
}

} // namespace
