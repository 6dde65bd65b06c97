/*
 * Decodes, checks, encodes, counts and cuts UTF-8 text, keeping no state between calls.
 * NextUtf8CodePoint does the strict decoding, and IsValidUtf8 repeats it until the text ends or a
 * sequence fails. The counting and cutting functions look only at bit patterns, so they also give
 * an answer for malformed text.
 */
#include "engine/Utf8.h"

namespace tolvaran {

namespace {

unsigned char ByteAt(std::string_view text, std::size_t i) {
    // Plain char may be signed: without the cast 0xE2 could turn negative and fail comparisons
    // such as lead >= 0x80.
    return static_cast<unsigned char>(text[i]);
}

} // namespace

std::size_t Utf8SequenceLength(unsigned char lead) {
    return (lead & 0xE0u) == 0xC0u   ? 2
           : (lead & 0xF0u) == 0xE0u ? 3
           : (lead & 0xF8u) == 0xF0u ? 4
                                     : 1;
}

// The caller must pass i below text.size(), since the lead byte is read before any length check.
bool NextUtf8CodePoint(std::string_view text, std::size_t& i, char32_t& cp) {
    const unsigned char lead = ByteAt(text, i);
    const std::size_t len = Utf8SequenceLength(lead);
    if (len == 1) {
        if (lead >= 0x80) // a stray continuation byte, or 0xF8 and above
            return false;
        cp = lead;
        ++i;
        return true;
    }
    if (text.size() - i < len)
        return false;
    // The shift leaves just the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t value = lead & (0x7Fu >> len);
    for (std::size_t j = 1; j < len; ++j) {
        const unsigned char b = ByteAt(text, i + j);
        if (!IsUtf8Continuation(b))
            return false;
        value = (value << 6) | (b & 0x3Fu);
    }
    // The smallest value each length may carry: anything less is an overlong form.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below 0x80, and is refused; F4 90 80 80 gives 0x110000, above the range.
    if (value < kLeast[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    cp = value;
    i += len;
    return true;
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    char32_t cp = 0;
    while (i < bytes.size()) {
        if (!NextUtf8CodePoint(bytes, i, cp))
            return false;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
    const auto c = static_cast<unsigned>(cp);
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then 6 and 6.
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if (!IsUtf8Continuation(static_cast<unsigned char>(c)))
            ++n;
    return n;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; pos < text.size() && n < count; ++n) {
        // Stepping before testing guarantees progress even when pos stands on a stray continuation
        // byte.
        do
            ++pos;
        while (pos < text.size() && IsUtf8Continuation(ByteAt(text, pos)));
    }
    return pos;
}

std::size_t Utf8SuffixStart(std::string_view text, std::size_t count) {
    std::size_t pos = text.size();
    for (std::size_t n = 0; pos > 0 && n < count; ++n) {
        do
            --pos;
        while (pos > 0 && IsUtf8Continuation(ByteAt(text, pos)));
    }
    return pos;
}

std::size_t Utf8WholeLength(std::string_view text) {
    const std::size_t n = text.size();
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        const unsigned char c = ByteAt(text, n - back);
        if (IsUtf8Continuation(c))
            continue;
        // After "a" E2 82 the lead is found at back = 2 but announces 3, so 1 is returned; with AC
        // added, all 4 bytes stay.
        return Utf8SequenceLength(c) > back ? n - back : n;
    }
    return n;
}

} // namespace tolvaran
