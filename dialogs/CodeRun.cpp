/*
 * Runs one coding pass over the main window's file pair under a scoped wait cursor, then switches
 * the window to the result.
 */
#include "dialogs/CodeRun.h"

#include "engine/Coding.h"
#include "mainwindow/TfrmMainWin.h"
#include "ui_TfrmMainWin.h"

#include <QApplication>
#include <QRadioButton>

namespace tolvaran {

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
    // Qt stacks override cursors, so this pops just the one pushed by the constructor and nested
    // instances unwind correctly.
    QApplication::restoreOverrideCursor();
}

void RunAndShowTarget(bool encrypt, std::int32_t depth, const std::string& code) {
    TfrmMainWin& window = *frmMainWin;
    WaitCursor busy; // the refresh may load a large target, so it stays until then
    const std::string source = window.strSource;
    const std::string target = window.strTarget;
    if (encrypt)
        EncodeFile(depth, code, source, target);
    else
        DecodeFile(depth, code, source, target);
    window.ui->chkShowTarget->setChecked(true);
    // Called explicitly because setChecked signals nothing when the target view was already
    // selected, which would leave the old contents showing.
    window.RefreshDisplay();
}

} // namespace tolvaran
