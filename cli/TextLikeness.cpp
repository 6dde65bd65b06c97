#include "cli/TextLikeness.h"

#include "engine/Utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace tolvaran::cli {

namespace {

enum Class : std::size_t {
    Letter,
    Blank,
    LineEnd,
    Digit,
    Punctuation,
    OtherHigh,
    Control,
    kClasses
};

constexpr bool IsCp1252Letter(unsigned b) {
    switch (b) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x9A:
    case 0x9C:
    case 0x9E:
    case 0x9F: // Š Œ Ž š œ ž Ÿ
    case 0xAA:
    case 0xB5:
    case 0xBA: // ª µ º
        return true;
    default:
        return b >= 0xC0 && b != 0xD7 && b != 0xF7; // À to ÿ without × and ÷
    }
}

constexpr Class ClassOf(unsigned b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || IsCp1252Letter(b))
        return Letter;
    if (b == ' ' || b == '\t')
        return Blank;
    if (b == '\n' || b == '\r')
        return LineEnd;
    if (b >= '0' && b <= '9')
        return Digit;
    if (b > ' ' && b < 0x7F)
        return Punctuation;
    if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
        return Control;
    return OtherHigh;
}

constexpr std::array<Class, 256> kClassOf = [] {
    std::array<Class, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = ClassOf(b);
    return table;
}();

// Each class's share of the characters of German or English prose and source code.
constexpr std::array<double, kClasses> kNatural = {0.72, 0.15, 0.025, 0.03, 0.07, 0.004, 0.001};

// Proportions of words, checked from this many characters on: the share of blanks, and of the
// commonest other character (in prose the letter e, about an eighth).
constexpr std::size_t kProportionsFrom = 20;
constexpr double kFewestBlanks = 0.02;
constexpr double kMostBlanks = 0.5; // source code indented deeply
constexpr double kCommonestOther = 0.3;

// log2(natural share / share among random bytes) per class: what one character of the class
// says for text.
const std::array<double, kClasses> kWeight = [] {
    std::array<unsigned, kClasses> members{};
    for (const Class c : kClassOf)
        ++members[c];
    std::array<double, kClasses> weight{};
    for (std::size_t c = 0; c < kClasses; ++c)
        weight[c] = std::log2(kNatural[c] / (members[c] / 256.0));
    return weight;
}();

// The start of a UTF-8 sequence of several bytes: U+00C0 to U+024F are Latin letters (but ×
// and ÷), the rest counts as some other character.
Class ClassOfSequence(std::string_view sequence) {
    if (sequence.size() != 2)
        return OtherHigh;
    const unsigned point = (static_cast<unsigned char>(sequence[0]) & 0x1Fu) << 6 |
                           (static_cast<unsigned char>(sequence[1]) & 0x3Fu);
    return point >= 0xC0 && point <= 0x24F && point != 0xD7 && point != 0xF7 ? Letter : OtherHigh;
}

std::size_t SequenceLength(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

ByteCounts CountBytes(std::span<const std::uint8_t> bytes) {
    ByteCounts counts{};
    for (const std::uint8_t b : bytes)
        ++counts[b];
    return counts;
}

double TextLikeness(std::span<const std::uint8_t> bytes) {
    return TextLikeness(bytes, CountBytes(bytes));
}

double TextLikeness(std::span<const std::uint8_t> bytes, const ByteCounts& byteCounts) {
    if (bytes.empty())
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::array<std::size_t, kClasses> counts{};
    std::size_t characters = 0;
    // A sample may cut the last UTF-8 sequence in two: that tail does not make it Windows-1252.
    std::size_t whole = text.size();
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto b = static_cast<unsigned char>(text[text.size() - back]);
        if (b >= 0xC0) {
            if (SequenceLength(b) > back)
                whole = text.size() - back;
            break;
        }
        if (b < 0x80)
            break;
    }
    const bool utf8 = IsValidUtf8(text.substr(0, whole));
    // Where every byte is a character, the classes follow from the counts per byte value.
    if (utf8) {
        for (std::size_t i = 0; i < whole;) {
            const auto b = static_cast<unsigned char>(text[i]);
            const std::size_t n = SequenceLength(b);
            ++counts[n == 1 ? kClassOf[b] : ClassOfSequence(text.substr(i, n))];
            ++characters;
            i += n;
        }
    } else {
        for (std::size_t b = 0; b < 256; ++b)
            counts[kClassOf[b]] += byteCounts[b];
        for (std::size_t i = whole; i < text.size(); ++i)
            --counts[kClassOf[static_cast<unsigned char>(text[i])]];
        characters = whole;
    }
    if (characters == 0)
        return 0;
    double sum = 0;
    for (std::size_t c = 0; c < kClasses; ++c)
        sum += static_cast<double>(counts[c]) * kWeight[c];
    const double score = sum / static_cast<double>(characters);
    // Letters alone do not make text: a program's zero bytes shifted onto one letter, or onto
    // the blank, score high by class but have nothing of the proportions of words.
    if (characters >= kProportionsFrom) {
        const double blanks = static_cast<double>(counts[Blank]) / static_cast<double>(characters);
        ByteCounts perByte = byteCounts;
        perByte[' '] = 0;
        const double commonest =
            static_cast<double>(*std::max_element(perByte.begin(), perByte.end())) /
            static_cast<double>(characters);
        if (blanks < kFewestBlanks || blanks > kMostBlanks || commonest > kCommonestOther)
            return std::min(score, 0.0);
    }
    return score;
}

} // namespace tolvaran::cli
