#include "engine/Errors.h"

#include "engine/Paths.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>

namespace tolvaran {

namespace {

bool folderOfExists(const std::string& path) {
    const std::string folder = FolderOf(path);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A system number that equals one of the codes is passed on moved by this much.
constexpr int kMovedBy = 1000;

bool isReserved(int code) {
    switch (code) {
    case IoCode::FileNotFound:
    case IoCode::PathNotFound:
    case IoCode::TooManyOpenFiles:
    case IoCode::AccessDenied:
    case IoCode::SharingViolation:
    case IoCode::ReadPastEnd:
    case IoCode::DiskFull:
    case IoCode::FileNotOpen:
    case IoCode::InvalidNumber:
    case IoCode::NotAFile:
    case IoCode::SizeChanged:
    case IoCode::FileReplaced:
    case IoCode::NoSpace:
        return true;
    default:
        return false;
    }
}

} // namespace

EInOutError::EInOutError(int code) : Error(IoErrorText(code)), m_code(code) {}

EInOutError::EInOutError(int code, const std::string& text) : Error(text), m_code(code) {}

EOutOfMemory::EOutOfMemory() : Error("Speicher reicht nicht aus") {}

std::string IoErrorText(int code) {
    switch (code) {
    case IoCode::FileNotFound:
        return "Datei nicht gefunden";
    case IoCode::PathNotFound:
        return "Ungültiger Dateiname";
    case IoCode::TooManyOpenFiles:
        return "Zu viele Dateien geöffnet";
    case IoCode::AccessDenied:
        return "Dateizugriff verweigert";
    case IoCode::ReadPastEnd:
        return "Lesen nach Dateiende (EOF)";
    case IoCode::DiskFull:
        return "Kapazität der Diskette/Festplatte erschöpft";
    case IoCode::InvalidNumber:
        return "Ungültige numerische Eingabe";
    case IoCode::NotAFile:
        return "Keine gewöhnliche Datei (Ordner, Gerät, Pipe oder Socket)";
    case IoCode::SizeChanged:
        return "Die Datei hat sich beim Lesen geändert";
    case IoCode::FileReplaced:
        return "Die Datei wurde nach der Prüfung gegen eine andere ausgetauscht; nichts wurde "
               "geschrieben";
    default:
        return "I/O-Fehler " + std::to_string(code);
    }
}

// The one table from this system's failures to the codes.
int IoErrorCodeFromErrno(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        return folderOfExists(path) ? IoCode::FileNotFound : IoCode::PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return IoCode::PathNotFound;
    case EMFILE:
    case ENFILE:
        return IoCode::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return IoCode::AccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return IoCode::NoSpace;
    default:
        // Any other failure keeps its system number, moved out of the way of the codes above.
        return isReserved(err) ? kMovedBy + err : err;
    }
}

int SystemErrorOfCode(int code) {
    if (isReserved(code))
        return 0;
    return code > kMovedBy && isReserved(code - kMovedBy) ? code - kMovedBy : code;
}

} // namespace tolvaran
