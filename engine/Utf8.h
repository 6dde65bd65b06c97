#pragma once
// UTF-8 byte by byte: how long a sequence is, where characters begin and end, and a strict
// decoder. Every place that checks, counts or cuts UTF-8 text asks here.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvaran {

// Whether `b` continues a sequence (10xxxxxx) instead of starting a character.
constexpr bool IsUtf8Continuation(unsigned char b) {
    return (b & 0xC0u) == 0x80u;
}

// The length that a lead byte announces by its bit pattern: 2 for 110xxxxx, 3 for 1110xxxx, 4
// for 11110xxx, else 1 (ASCII, and the bytes that start no sequence).
std::size_t Utf8SequenceLength(unsigned char lead);

// Decodes the character at text[i], strictly (no overlong forms, no surrogates, nothing above
// U+10FFFF), and moves i past it; false, with i and cp untouched, when the bytes there are not
// valid UTF-8.
bool NextUtf8CodePoint(std::string_view text, std::size_t& i, char32_t& cp);

bool IsValidUtf8(std::string_view bytes);

void AppendUtf8(std::string& out, char32_t cp);

// Counting and cutting by characters: a character is a byte that is no continuation byte with
// the continuation bytes after it, so that a cut never splits a sequence, valid or not.
// The number of characters in `text`.
std::size_t Utf8Length(std::string_view text);
// The byte length of the first `count` characters (all of a shorter text).
std::size_t Utf8PrefixLength(std::string_view text, std::size_t count);
// Where the last `count` characters begin (0 for a shorter text).
std::size_t Utf8SuffixStart(std::string_view text, std::size_t count);

// The length of `text` without a sequence that its end cuts short: a piece read from a longer
// file may end in the middle of a character.
std::size_t Utf8WholeLength(std::string_view text);

} // namespace tolvaran
