#pragma once
// The plain message box of the program: the application title, no icon, the text and one "OK".
// Texts keep their lines separated by carriage returns, as data; the box shows each one as a
// line break.

#include <QString>

class QWidget;

namespace tolvaran {

// The application title: task bar, message boxes and the error report carry it.
inline constexpr char kApplicationTitle[] = "Tolvaran 3.0d";

// Modal, centred; returns when the user has closed it.
void ShowPlainMessage(const QString& text, QWidget* parent = nullptr);

} // namespace tolvaran
