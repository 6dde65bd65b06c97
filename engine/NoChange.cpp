#include "engine/NoChange.h"

#include <algorithm>

namespace tolvaran {

bool ChangesNoByte(std::string_view code, std::int64_t depth) {
    if (depth < 1 || code.empty())
        return false;
    // Decoding subtracts what encoding adds, so one direction decides for both.
    return std::all_of(code.begin(), code.end(), [depth](char k) {
        return PassShift(static_cast<std::uint8_t>(k), Direction::Encode,
                         static_cast<std::uint64_t>(depth)) == 0;
    });
}

std::string NoChangeMessage(Direction direction) {
    std::string text = "Mit diesem Code und dieser Schlüssel-Tiefe bliebe jedes Byte, wie es ist: "
                       "Die Tiefe wirkt modulo 256 (Tiefe 256 ändert mit jedem Code nichts, "
                       "manche Codes schon bei kleineren Tiefen). Bitte eine andere "
                       "Schlüssel-Tiefe (etwa 1) oder einen anderen Code wählen";
    if (direction == Direction::Decode)
        text += "; eine mit diesem Code und dieser Tiefe \"verschlüsselte\" Datei wurde nie "
                "verändert und braucht keine Entschlüsselung";
    return text;
}

} // namespace tolvaran
