#include "cli/Messages.h"

#include "cli/Options.h"
#include "engine/Errors.h"
#include "engine/Paths.h"
#include "engine/ShellWords.h"
#include "engine/Translate.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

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
    case ENOSPC:
        return Tr("Datenträger voll");
    case EDQUOT:
        return Tr("Speicherkontingent (Quota) erschöpft");
    case EFBIG:
        return Tr("Datei größer als erlaubt");
    case EROFS:
        return Tr("das Dateisystem ist schreibgeschützt");
    case EPERM:
        return Tr("Vorgang nicht erlaubt");
    case ETXTBSY:
        return Tr("Programmdatei wird gerade ausgeführt");
    case ENAMETOOLONG:
        return Tr("Name zu lang");
    case ELOOP:
        return Tr("zu viele Ebenen symbolischer Links");
    default:
        return nullptr;
    }
}

// The first part of `path` that exists but is no folder although more of the path follows
// (ENOTDIR), or the first folder of it that does not exist (ENOENT); nothing if none is.
std::optional<std::string> PartOfPath(const std::string& path, bool missing) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0)
            return missing && errno == ENOENT ? std::optional(part) : std::nullopt;
        if (!S_ISDIR(st.st_mode))
            return missing ? std::nullopt : std::optional(part);
    }
    return std::nullopt;
}

bool IsStreamWord(std::string_view name) {
    return name == SourceName(kStandardStream) || name == TargetName(kStandardStream);
}

} // namespace

std::string ShownName(std::string_view name) {
    return TerminalSafeName(name);
}

std::string Quoted(std::string_view name) {
    if (IsStreamWord(name))
        return std::string(name);
    const std::string shown = ShownName(name);
    // A name quoted for the shell carries its own quotes.
    return shown != name ? shown : Filled(Tr("„%1“"), shown);
}

std::string SystemSays(int systemError) {
    const char* word = SystemWord(systemError);
    return word ? word : std::strerror(systemError);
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
        return err == 0 ? text : text + " (" + SystemSays(err) + ")";
    }
}

std::string Reason(int code, int systemError, const std::string& path) {
    switch (systemError) {
    case 0:
        return ErrorText(code);
    case EISDIR:
        return Tr("ist ein Ordner, keine Datei");
    case ENOTDIR:
        if (const auto part = PartOfPath(path, false))
            return Filled(Tr("%1 ist kein Ordner"), Quoted(*part));
        return Tr("ein Teil des Pfads ist kein Ordner");
    case ENOENT:
        if (const auto part = PartOfPath(path, true))
            return Filled(Tr("der Ordner %1 existiert nicht"), Quoted(*part));
        return ErrorText(code);
    default:
        break;
    }
    const char* word = SystemWord(systemError);
    if (word == nullptr)
        return ErrorText(code);
    // Where the window shows the old number alone, it stays beside the words that explain it.
    return IoErrorText(code) == Filled(Tr("I/O-Fehler %1"), std::to_string(code))
               ? IoErrorText(code) + " (" + word + ")"
               : std::string(word);
}

std::string AboutFile(const std::string& path, const std::string& text) {
    return Quoted(path) + ": " + text + ".";
}

std::string Describe(const FileError& error) {
    return AboutFile(error.path, error.text.empty()
                                     ? Reason(error.code, error.systemError, error.path)
                                     : error.text);
}

std::string SourceName(const std::string& path) {
    return path == kStandardStream ? Tr("Standardeingabe") : path;
}

std::string TargetName(const std::string& path) {
    return path == kStandardStream ? Tr("Standardausgabe") : path;
}

} // namespace tolvaran::cli
