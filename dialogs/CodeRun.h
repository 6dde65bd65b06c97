#pragma once
// What the code dialogs and the encrypt and decrypt commands share: the plain message box and
// a coding run that ends with the target shown in the main window.

#include <QString>
#include <string>

namespace tolvaran {

// The application title, which message boxes carry.
inline constexpr const char* kMessageTitle = "Tolvaran 3.0d";

// Message texts separate their lines by carriage returns; a box shows them as line breaks.
QString MessageDisplayText(const QString& text);

// A modal box centred on the screen: the application title, no icon, the text, one "OK".
// Returns when the user has closed it.
void ShowPlainMessage(const QString& text);

// Shows the wait cursor over every window of the program for as long as it lives, also when
// the work it brackets fails.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Codes the main window's source into its target with `code` (Windows-1252 bytes) and the
// depth of this moment, then selects the target view and refreshes the display. An error of the
// run leaves at once, with nothing selected or refreshed.
void RunAndShowTarget(bool encrypt, const std::string& code);

} // namespace tolvaran
