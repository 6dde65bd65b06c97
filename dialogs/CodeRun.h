#pragma once
// What the code dialogs and the encrypt and decrypt commands share: the wait cursor and a
// coding run that ends with the target shown in the main window.

#include <QString>
#include <cstdint>
#include <string>

namespace tolvaran {

// Shows the wait cursor over every window of the program for as long as it lives, also when
// the work it brackets fails.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Codes the main window's source into its target with `depth` and `code` (Windows-1252 bytes),
// then selects the target view and refreshes the display. A depth below 1 codes nothing, but
// the target view is still selected. An error of the run leaves at once, with nothing selected
// or refreshed.
void RunAndShowTarget(bool encrypt, std::int32_t depth, const std::string& code);

} // namespace tolvaran
