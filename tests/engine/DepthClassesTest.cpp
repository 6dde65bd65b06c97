// Depth classes checked against the cipher itself: every depth decodes a file exactly as the
// smallest depth of its class does, the candidates all decode differently, and the class of
// depth 0 is the one that changes nothing.

#include "engine/DepthClasses.h"
#include "engine/Cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tolvaran;

namespace {

// `depth` decryption passes, one by one through DecodeByte, over `data`.
std::vector<std::uint8_t> decodedByPasses(std::vector<std::uint8_t> data, const std::string& code,
                                          int depth) {
    for (int pass = 0; pass < depth; ++pass)
        for (std::size_t j = 0; j < data.size(); ++j)
            data[j] = DecodeByte(data[j], static_cast<std::uint8_t>(code[j % code.size()]));
    return data;
}

// Every depth from 0 to 511 against the candidates: the classes the cipher really makes.
void expectClassesMatchCipher(const std::string& code, std::size_t length) {
    SCOPED_TRACE("code of " + std::to_string(code.size()) + " bytes, file of " +
                 std::to_string(length));
    std::vector<std::uint8_t> data(length);
    std::mt19937 random(7);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    const std::vector<std::int32_t> candidates = CandidateDepths(code, length);
    const std::uint32_t period = DepthPeriod(code, length);
    ASSERT_EQ(candidates.size(), period - 1);

    std::map<std::string, int> smallestDepthOf; // decoded bytes -> the first depth giving them
    for (int depth = 0; depth < 512; ++depth) {
        const auto decoded = decodedByPasses(data, code, depth);
        smallestDepthOf.emplace(std::string(decoded.begin(), decoded.end()), depth);
    }
    // As many distinct results as classes, and the smallest depths are 0 and the candidates.
    ASSERT_EQ(smallestDepthOf.size(), period);
    std::vector<std::int32_t> smallest;
    for (const auto& [result, depth] : smallestDepthOf)
        if (depth != 0)
            smallest.push_back(depth);
        else
            EXPECT_EQ(result, std::string(data.begin(), data.end())) << "depth 0 changes nothing";
    std::sort(smallest.begin(), smallest.end());
    EXPECT_EQ(smallest, candidates);
}

TEST(DepthClassesTest, CandidatesAreExactlyTheDistinctDecodings) {
    const struct {
        std::string code;
        std::uint32_t period;
    } cases[] = {
        {"Geheim7", 256},            // an odd shift among them: every depth differs
        {"0000", 4},                 // '0' shifts by 192 = 64 * 3
        {"0246", 128},               // all even, one of them only once
        {"\xED", 2},                 // í shifts by 128
        {"\x80\xED", 16},            // € shifts by 48 = 16 * 3
        {std::string("\0\0", 2), 1}, // byte 0 shifts by nothing
        {std::string("\0\xED", 2), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DepthPeriod(c.code, 64), c.period) << c.code;
        expectClassesMatchCipher(c.code, 64);
    }
}

TEST(DepthClassesTest, OnlyTheCodeCharactersThatMeetTheFileCount) {
    // "0a": '0' alone has 4 classes, 'a' (shift 110 = 2 * 55) 128. A file of one byte meets
    // only the '0'; an empty file meets none.
    EXPECT_EQ(DepthPeriod("0a", 1), 4u);
    EXPECT_EQ(DepthPeriod("0a", 2), 128u);
    EXPECT_EQ(DepthPeriod("0a", 0), 1u);
    EXPECT_TRUE(CandidateDepths("0a", 0).empty());
    expectClassesMatchCipher("0a", 1);
    expectClassesMatchCipher(std::string("\0G", 2), 1);
}

TEST(DepthClassesTest, RandomCodesMatchTheCipher) {
    std::mt19937 random(21);
    for (int round = 0; round < 12; ++round) {
        std::string code(1 + random() % 9, '\0');
        for (auto& k : code)
            // Even code bytes only in half of the rounds, so that small periods come up too.
            k = static_cast<char>(round % 2 ? random() : (random() % 26) * 10 + 8);
        expectClassesMatchCipher(code, 1 + random() % 40);
    }
}

} // namespace
