#include "cli/Messages.h"

#include "cli/Options.h"
#include "engine/Errors.h"
#include "engine/ShellWords.h"
#include "engine/Translate.h"

#include <cerrno>

namespace tolvaran::cli {

namespace {

// Plain words for the system's failures that the file routines pass on by number.
const char* SystemWord(int err) {
    switch (err) {
    case EIO:
        return Tr("Lese- oder Schreibfehler des Datenträgers");
    case ENXIO:
    case ENODEV:
        return Tr("Gerät nicht erreichbar");
    case EBUSY:
        return Tr("Gerät oder Datei belegt");
    case EINTR:
        return Tr("unterbrochen");
    case EINVAL:
        return Tr("für diese Datei nicht möglich");
    case EPIPE:
        return Tr("der Empfänger hat die Verbindung geschlossen");
    case ESTALE:
        return Tr("Netzwerk-Datei nicht mehr gültig");
    case ENOLCK:
        return Tr("keine Dateisperre möglich");
    case EOVERFLOW:
        return Tr("Datei zu groß");
    case ETIMEDOUT:
        return Tr("Zeitüberschreitung");
    default:
        return Tr("Systemfehler");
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
        return Filled(Tr("%1 (Datei wird von einem anderen Programm benutzt)"), text);
    case IoCode::FileNotOpen:
        return Filled(Tr("%1 (Datei nicht geöffnet)"), text);
    case IoCode::NoSpace:
        return Filled(Tr("%1 (Datenträger voll)"), text);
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
    return path == kStandardStream ? Tr("Standardeingabe") : path;
}

std::string TargetName(const std::string& path) {
    return path == kStandardStream ? Tr("Standardausgabe") : path;
}

} // namespace tolvaran::cli
