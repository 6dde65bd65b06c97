#include "cli/Messages.h"

#include "cli/Options.h"
#include "engine/Errors.h"
#include "engine/Utf8.h"

#include <cerrno>

namespace tolvaran::cli {

namespace {

// Plain words for the system's failures that the file routines pass on by number.
const char* systemWord(int err) {
    switch (err) {
    case EIO:
        return "Lese- oder Schreibfehler des Datenträgers";
    case ENXIO:
    case ENODEV:
        return "Gerät nicht erreichbar";
    case EBUSY:
        return "Gerät oder Datei belegt";
    case EINTR:
        return "unterbrochen";
    case EINVAL:
        return "für diese Datei nicht möglich";
    case EPIPE:
        return "der Empfänger hat die Verbindung geschlossen";
    case ESTALE:
        return "Netzwerk-Datei nicht mehr gültig";
    case ENOLCK:
        return "keine Dateisperre möglich";
    case EOVERFLOW:
        return "Datei zu groß";
    case ETIMEDOUT:
        return "Zeitüberschreitung";
    default:
        return "Systemfehler";
    }
}

// The length of the printable character at the start of `rest`: a valid UTF-8 sequence that
// is no control character (C0, DEL or C1); 0 for anything else.
std::size_t printableAt(std::string_view rest) {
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

void appendEscaped(std::string& out, unsigned char byte) {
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

} // namespace

std::string shownName(std::string_view name) {
    bool plain = true;
    for (std::size_t i = 0; i < name.size() && plain;) {
        const std::size_t n = printableAt(name.substr(i));
        plain = n > 0;
        i += n;
    }
    if (plain)
        return std::string(name);
    // Printable runs in '...', the others in $'...', one after the other.
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const bool printable = printableAt(name.substr(i)) > 0;
        out += printable ? "'" : "$'";
        while (i < name.size()) {
            const std::size_t n = printableAt(name.substr(i));
            if ((n > 0) != printable)
                break;
            if (!printable) {
                appendEscaped(out, static_cast<unsigned char>(name[i]));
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

std::string errorText(int code) {
    const std::string text = IoErrorText(code);
    switch (code) {
    case IoCode::SharingViolation:
        return text + " (Datei wird von einem anderen Programm benutzt)";
    case IoCode::FileNotOpen:
        return text + " (Datei nicht geöffnet)";
    case IoCode::NoSpace:
        return text + " (Datenträger voll)";
    default:
        // The file routines' other codes say it in words already.
        const int err = SystemErrorOfCode(code);
        return err == 0 ? text : text + " (" + systemWord(err) + ")";
    }
}

std::string describe(const FileError& error) {
    return shownName(error.path) + ": " +
           (error.text.empty() ? errorText(error.code) : error.text) + ".";
}

std::string sourceName(const std::string& path) {
    return path == kStandardStream ? "Standardeingabe" : path;
}

std::string targetName(const std::string& path) {
    return path == kStandardStream ? "Standardausgabe" : path;
}

} // namespace tolvaran::cli
