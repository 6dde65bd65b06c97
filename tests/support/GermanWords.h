#pragma once
// German left in a text that should be in another language: an umlaut or ß, or one of the
// common German words of the program's texts (whole words, any case). A list, not a copy of
// a catalog, so that a text nobody translated is caught whatever it says.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaran::test {

// The German found in `utf8`, empty when there is none.
inline std::vector<std::string> GermanIn(std::string_view utf8) {
    static const char* const kWords[] = {
        "aber",      "alle",         "als",       "anzahl",        "auf",
        "aus",       "ausführen",    "autor",     "behalten",      "beenden",
        "beginnen",  "bei",          "bitte",     "datei",         "dateien",
        "dem",       "den",          "der",       "des",           "die",
        "durch",     "ein",          "eine",      "einen",         "entschlüsseln",
        "erreichen", "fehler",       "fehlt",     "für",           "hinweise",
        "ist",       "keine",        "kein",      "kontakt",       "minimiert",
        "mit",       "nicht",        "noch",      "nur",           "oder",
        "optionen",  "programm",     "projekt",   "quelle",        "schnell",
        "siehe",     "sie",          "soll",      "starten",       "tiefe",
        "und",       "unterbrochen", "verfügbar", "verschlüsseln", "verwenden",
        "von",       "wählen",       "werden",    "wird",          "ziel",
        "zu",        "zum",          "zur",       "neuauflage",    "infos",
    };
    std::vector<std::string> found;
    for (const char* umlaut : {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß"})
        if (utf8.find(umlaut) != std::string_view::npos)
            found.emplace_back(umlaut);
    // Words: runs of letters (ASCII, or any byte of a multi-byte character).
    std::string lower(utf8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto isWordByte = [](unsigned char c) { return std::isalpha(c) || c >= 0x80; };
    for (std::size_t at = 0; at < lower.size();) {
        if (!isWordByte(static_cast<unsigned char>(lower[at]))) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < lower.size() && isWordByte(static_cast<unsigned char>(lower[end])))
            ++end;
        const std::string word = lower.substr(at, end - at);
        for (const char* german : kWords)
            if (word == german)
                found.push_back(word);
        at = end;
    }
    return found;
}

} // namespace tolvaran::test
