// Source, target and the editor view. Placeholder bodies until that work lands.
#include "mainwindow/TfrmMainWin.h"

namespace tolvaran {
void TfrmMainWin::RefreshDisplay() {}
void TfrmMainWin::StartupSource(const char*) {}
void TfrmMainWin::cmdOpenSourceClick() {}
void TfrmMainWin::cmdOpenTargetClick() {}
void TfrmMainWin::chkShowNoneClick() {}
void TfrmMainWin::chkSynchroClick() {}
void TfrmMainWin::cmdSnapshotClick() {}
void TfrmMainWin::chkProgressClick() {}
void TfrmMainWin::Panel6Click() {}
} // namespace tolvaran
