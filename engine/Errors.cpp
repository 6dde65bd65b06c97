#include "engine/Errors.h"

#include "engine/Paths.h"
#include "engine/Translate.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>

namespace tolvaran {

namespace {

bool FolderOfExists(const std::string& path) {
    const std::string folder = FolderOf(path);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A system number that equals one of the codes is passed on moved by this much.
constexpr int kMovedBy = 1000;

// Every code of the file routines' own, with its German text (Tr gives it in the user's
// language); a code without one is shown by its number.
struct CodeText {
    int code;
    const char* text;
};
constexpr CodeText kCodes[] = {
    {IoCode::FileNotFound, TrLater("Datei nicht gefunden")},
    {IoCode::PathNotFound, TrLater("Ungültiger Dateiname")},
    {IoCode::TooManyOpenFiles, TrLater("Zu viele Dateien geöffnet")},
    {IoCode::AccessDenied, TrLater("Dateizugriff verweigert")},
    {IoCode::SharingViolation, nullptr},
    {IoCode::ReadPastEnd, TrLater("Lesen nach Dateiende (EOF)")},
    {IoCode::DiskFull, TrLater("Kapazität der Diskette/Festplatte erschöpft")},
    {IoCode::FileNotOpen, nullptr},
    {IoCode::InvalidNumber, TrLater("Ungültige numerische Eingabe")},
    {IoCode::NotAFile, TrLater("Keine gewöhnliche Datei (Ordner, Gerät, Pipe oder Socket)")},
    {IoCode::SizeChanged, TrLater("Die Datei hat sich beim Lesen geändert")},
    {IoCode::FileReplaced,
     TrLater("Die Datei wurde nach der Prüfung gegen eine andere ausgetauscht; "
             "nichts wurde geschrieben")},
    {IoCode::NoSpace, nullptr},
};

const CodeText* EntryOf(int code) {
    for (const CodeText& entry : kCodes)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

bool IsReserved(int code) {
    return EntryOf(code) != nullptr;
}

} // namespace

EInOutError::EInOutError(int code) : Error(IoErrorText(code)), m_code(code) {}

EInOutError::EInOutError(int code, const std::string& text) : Error(text), m_code(code) {}

EOutOfMemory::EOutOfMemory() : Error(Tr("Speicher reicht nicht aus")) {}

std::string IoErrorText(int code) {
    const CodeText* entry = EntryOf(code);
    return entry && entry->text ? Tr(entry->text)
                                : Filled(Tr("I/O-Fehler %1"), std::to_string(code));
}

// The one table from this system's failures to the codes.
int IoErrorCodeFromErrno(int err, const std::string& path) {
    switch (err) {
    case ENOENT:
        return FolderOfExists(path) ? IoCode::FileNotFound : IoCode::PathNotFound;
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
        return IsReserved(err) ? kMovedBy + err : err;
    }
}

EInOutError SystemFailure(int err, const std::string& path) {
    EInOutError failure(IoErrorCodeFromErrno(err, path));
    failure.m_systemError = err;
    return failure;
}

int SystemErrorOfCode(int code) {
    if (IsReserved(code))
        return 0;
    return code > kMovedBy && IsReserved(code - kMovedBy) ? code - kMovedBy : code;
}

} // namespace tolvaran
