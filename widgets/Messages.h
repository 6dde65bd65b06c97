#pragma once
// The program's message boxes: one way to build them, and the plain message box that most
// notices use. Texts keep their lines separated by carriage returns, as data; the box shows
// each one as a line break. A text is never read as markup: a file name such as "<b>x</b>.txt"
// shows as written.

#include <QMessageBox>
#include <QString>

namespace tolvaran {

// The application title: task bar, message boxes and the error report carry it. The window
// title is this with a leading blank.
inline constexpr char kApplicationTitle[] = "Tolvaran 3.0d";

// Sets up `box`, made without a parent so that it comes up centred on the screen and modal for
// the whole program: `title`, `icon`, `text` as plain text, no buttons yet.
void SetUpMessageBox(QMessageBox& box, const QString& title, QMessageBox::Icon icon,
                     const QString& text);

// The plain message box: the application title, no icon, the text and one "OK". Modal,
// centred on the screen; returns when the user has closed it.
void ShowPlainMessage(const QString& text);

// A question with "&Ja" (the default) and "&Nein"; only "&Ja" counts as yes: "&Nein", Escape
// and closing the box all count as no.
bool AskYesNo(const QString& title, QMessageBox::Icon icon, const QString& text);

// Qt's own dialogs (a file dialog's question before replacing a file, its "not found") build
// message boxes that read a file name with markup as rich text. Every message box that `owner`
// shows as its child is switched to plain text before it comes up.
void KeepChildBoxesPlain(QWidget* owner);

} // namespace tolvaran
