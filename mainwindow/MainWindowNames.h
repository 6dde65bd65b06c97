#pragma once
// German names and descriptions of the main window's controls for screen readers, where a
// caption alone does not say what a control is.

namespace Ui {
class TfrmMainWin;
}

namespace tolvaran {

void NameMainWindowControls(Ui::TfrmMainWin& ui);

} // namespace tolvaran
