#pragma once
// Encryptions that would leave bytes as they were. Each code byte adds one fixed amount per
// pass, so a depth acts modulo 256, and at some depths a code character's amount adds up to a
// multiple of 256: every byte coded with that character stays in the clear (at depth 256 every
// character does, and a character such as '0' does so at depth 4 already). Byte j of a file is
// coded with code character (j mod L) + 1, so only the first n characters of the code meet a
// file of n bytes. Such an encryption would write plain bytes under the name of a coded file,
// so both programs refuse it before any file is touched. Decryption is never refused: files
// coded so before must still open.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvaran {

// The length of what is encrypted: a number of bytes, or none for a stream whose end is not
// known beforehand, which every code character meets.
using CodedLength = std::optional<std::uint64_t>;

// What an encryption would leave in the clear.
struct ClearBytes {
    std::uint64_t bytes = 0;           // bytes of the files of known length that stay as they are
    bool ofStream = false;             // a stream of unknown length would keep bytes too
    std::size_t cancelling = 0;        // code characters that meet a file and change nothing
    std::size_t meeting = 0;           // code characters that meet a file
    std::optional<std::int32_t> below; // the nearest depths from 1 to 2147483647 at which every
    std::optional<std::int32_t> above; // byte of every file changes, if there are any

    bool any() const { return bytes > 0 || ofStream; }
};

// The length of the file at `path`; none when it cannot be looked at (its run then says why).
std::optional<std::uint64_t> FileLength(const std::string& path);

// What `depth` >= 1 encryption passes of `code` leave in the clear in files of `lengths`. Empty
// files and depths below 1 leave nothing; an empty code meets nothing.
ClearBytes FindClearBytes(std::string_view code, std::int64_t depth,
                          std::span<const CodedLength> lengths);

// Why such an encryption is refused and what to do instead, in the user's language, without
// the full stop.
std::string ClearBytesMessage(const ClearBytes& clear);

} // namespace tolvaran
