#include "engine/ShellWords.h"

#include "engine/Utf8.h"

#include <algorithm>
#include <cctype>

namespace tolvaran {

namespace {

// The length of the printable character at the start of `rest`: a valid UTF-8 sequence that
// is no control character (C0, DEL or C1); 0 for anything else.
std::size_t PrintableAt(std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    if (lead < 0x20 || lead == 0x7F)
        return 0;
    std::size_t n = 0;
    char32_t cp = 0;
    if (!NextUtf8CodePoint(rest, n, cp))
        return 0;
    // U+0080 to U+009F: the C1 controls, which terminals obey as well.
    return cp >= 0x80 && cp <= 0x9F ? 0 : n;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    static constexpr char kLetters[] = "abtnvfr"; // 7 to 13
    out += '\\';
    if (byte >= 7 && byte <= 13) {
        out += kLetters[byte - 7];
        return;
    }
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// Printable runs in '...', the others in $'...', one after the other.
std::string Quoted(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const bool printable = PrintableAt(name.substr(i)) > 0;
        out += printable ? "'" : "$'";
        while (i < name.size()) {
            const std::size_t n = PrintableAt(name.substr(i));
            if ((n > 0) != printable)
                break;
            if (!printable) {
                AppendEscaped(out, static_cast<unsigned char>(name[i]));
                ++i;
            } else {
                const std::string_view character = name.substr(i, n);
                if (character == "'")
                    out += "'\\''";
                else
                    out += character;
                i += n;
            }
        }
        out += '\'';
    }
    return out;
}

} // namespace

std::string TerminalSafeName(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = PrintableAt(name.substr(i));
        if (n == 0)
            return Quoted(name);
        i += n;
    }
    return std::string(name);
}

std::string ShellWord(std::string_view word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("/._-+,:@%").find(c) != std::string_view::npos;
    });
    const std::string dash = !word.empty() && word[0] == '-' ? "./" : "";
    if (plain)
        return dash + std::string(word);
    return dash + (word.empty() ? "''" : Quoted(word));
}

} // namespace tolvaran
