#pragma once
// German names and descriptions of the main window's controls for screen readers, where a
// caption alone does not say what a control is.

namespace Ui {
class TfrmMainWin;
}

namespace tolvaran {

void NameMainWindowControls(Ui::TfrmMainWin& ui);

// The main window is a plain widget, which Qt presents as a filler; a screen reader must meet
// it as the program's window (a frame). Installed once, before the window is shown.
void PresentMainWindowAsFrame();

} // namespace tolvaran
