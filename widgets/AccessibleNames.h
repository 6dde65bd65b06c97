#pragma once
// Names and descriptions for screen readers, in the user's language: what each control is, where
// its caption alone does not say it, and which file the editor shows.

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tolvaran {

// Gives `widget` its accessible name and, if there is one, its description (both UTF-8, as
// given: the caller translates them).
void NameControl(QWidget* widget, const char* name, const char* description = nullptr);

// The code dialog of one direction: its code field, OK and Stop.
void NameCodeDialogControls(QLineEdit* code, QPushButton* ok, QPushButton* stop, bool encrypt);

enum class ShownFile { None, Source, Target };
// The editor tells which file it shows; `path` is the shown file's path, as the system's bytes.
void NameEditor(QPlainTextEdit* editor, ShownFile shown, const std::string& path);

} // namespace tolvaran
