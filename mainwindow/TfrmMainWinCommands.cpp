// The encrypt and decrypt commands and the code dialogs' creation. Placeholder bodies until
// that work lands.
#include "mainwindow/TfrmMainWin.h"

namespace tolvaran {
void TfrmMainWin::CreateCodeDialogs() {}
void TfrmMainWin::cmdCryptClick() {}
void TfrmMainWin::cmdDecryptClick() {}
} // namespace tolvaran
