#include "cli/Messages.h"

#include "cli/Options.h"
#include "engine/Errors.h"
#include "engine/ShellWords.h"

#include <cerrno>

namespace tolvaran::cli {

namespace {

// Plain words for the system's failures that the file routines pass on by number.
const char* SystemWord(int err) {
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

} // namespace

std::string ShownName(std::string_view name) {
    return TerminalSafeName(name);
}

std::string ErrorText(int code) {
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
        return err == 0 ? text : text + " (" + SystemWord(err) + ")";
    }
}

std::string Describe(const FileError& error) {
    return ShownName(error.path) + ": " +
           (error.text.empty() ? ErrorText(error.code) : error.text) + ".";
}

std::string SourceName(const std::string& path) {
    return path == kStandardStream ? "Standardeingabe" : path;
}

std::string TargetName(const std::string& path) {
    return path == kStandardStream ? "Standardausgabe" : path;
}

} // namespace tolvaran::cli
