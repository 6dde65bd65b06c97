#include "engine/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tolvaran;

// The codes of the file routines' own: their texts, and a system error of the same number
// that is moved out of their way and back.
TEST(Errors, OwnCodesHaveTheirTextsAndKeepSystemNumbersApart) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {IoCode::FileNotFound, "Datei nicht gefunden"},
        {IoCode::PathNotFound, "Ungültiger Dateiname"},
        {IoCode::TooManyOpenFiles, "Zu viele Dateien geöffnet"},
        {IoCode::AccessDenied, "Dateizugriff verweigert"},
        {IoCode::SharingViolation, "I/O-Fehler 32"},
        {IoCode::ReadPastEnd, "Lesen nach Dateiende (EOF)"},
        {IoCode::DiskFull, "Kapazität der Diskette/Festplatte erschöpft"},
        {IoCode::FileNotOpen, "I/O-Fehler 103"},
        {IoCode::InvalidNumber, "Ungültige numerische Eingabe"},
        {IoCode::NotAFile, "Keine gewöhnliche Datei (Ordner, Gerät, Pipe oder Socket)"},
        {IoCode::SizeChanged, "Die Datei hat sich beim Lesen geändert"},
        {IoCode::FileReplaced,
         "Die Datei wurde nach der Prüfung gegen eine andere ausgetauscht; nichts wurde "
         "geschrieben"},
        {IoCode::NoSpace, "I/O-Fehler 112"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IoErrorText(c.code), c.text);
        EXPECT_EQ(SystemErrorOfCode(c.code), 0) << c.code;
        // ENOENT is the one system number below that is mapped by its meaning.
        if (c.code != ENOENT) {
            EXPECT_EQ(IoErrorCodeFromErrno(c.code, "/"), 1000 + c.code);
            EXPECT_EQ(SystemErrorOfCode(1000 + c.code), c.code);
            EXPECT_EQ(IoErrorText(1000 + c.code), "I/O-Fehler " + std::to_string(1000 + c.code));
        }
    }
    // Any other system number stays as it is.
    EXPECT_EQ(IoErrorCodeFromErrno(ENOMSG, "/"), ENOMSG);
    EXPECT_EQ(SystemErrorOfCode(ENOMSG), ENOMSG);
    EXPECT_EQ(IoErrorText(ENOMSG), "I/O-Fehler " + std::to_string(ENOMSG));
}

// A failure the system reported keeps its number beside the code, while the code and the text
// the window shows stay those of the old mapping; the routines' own failures carry none.
TEST(Errors, ASystemFailureKeepsItsNumberAndTheWindowsText) {
    for (const int err : {EISDIR, EROFS, ENOTDIR, ENOSPC, EDQUOT, EIO}) {
        const EInOutError failure = SystemFailure(err, "/x");
        EXPECT_EQ(failure.code(), IoErrorCodeFromErrno(err, "/x")) << err;
        EXPECT_EQ(failure.systemError(), err);
        EXPECT_EQ(failure.what(), IoErrorText(failure.code())) << err;
    }
    EXPECT_EQ(EInOutError(IoCode::AccessDenied).systemError(), 0);
    EXPECT_EQ(EInOutError(IoCode::FileReplaced, "anders").systemError(), 0);
}
