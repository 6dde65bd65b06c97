// The encrypt and decrypt commands, and the creation of the two code dialogs that they show.
#include "dialogs/CodeRun.h"
#include "dialogs/frmNo.h"
#include "engine/FileRoutines.h"
#include "engine/WorkBuffer.h"
#include "mainwindow/InterruptedRun.h"
#include "mainwindow/TfrmMainWin.h"
#include "ui_TfrmMainWin.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace tolvaran {
namespace {

const char* const kChooseFiles = "Sie müssen zunächst eine Quell- und eine Ziel-Datei wählen!";
const char* const kSourceMissing = "Quell-Datei existiert nicht!";
const char* const kSourceNoFile = "Quell-Datei ist keine gewöhnliche Datei!\r\r"
                                  "Ordner, Geräte, Pipes und Sockets können nicht kodiert werden.";
const char* const kOverwriteQuestion = "Quell- und Ziel-Datei sind identisch, obwohl\r"
                                       "Sie nicht die \"synchron\"-Option gewählt haben!\r"
                                       "\r"
                                       "Trotzdem überschreiben?";

// The one question of the commands. Only "&Ja" goes on; "&Nein", Escape and closing the box
// all count as No.
bool ConfirmOverwrite() {
    return AskYesNo(QStringLiteral("Information"), QMessageBox::Information,
                    QString::fromUtf8(kOverwriteQuestion));
}

// The steps that both commands share; they differ only in the dialog and the run.
void CodingCommand(TfrmMainWin& window, bool encrypt) {
    if (window.strSource.empty() || window.strTarget.empty()) {
        ShowPlainMessage(QString::fromUtf8(kChooseFiles));
        return;
    }
    // A half-coded file is finished first: a run on it would garble it for good.
    if (!OfferToFinishInterruptedRun(window.strSource) ||
        !OfferToFinishInterruptedRun(window.strTarget))
        return;
    if (IsSpecialFile(window.strSource)) {
        // Refused before the target is looked at: a device or a pipe may never end.
        ShowPlainMessage(QString::fromUtf8(kSourceNoFile));
        return;
    }
    {
        // The probe: any failure to open the source for reading and writing counts as missing.
        // It is closed before anything else happens, so the source is never held open while
        // the user answers or types.
        FileHandle probe;
        if (OpenExistingUnchecked(probe, window.strSource, 128) != 0) {
            ShowPlainMessage(QString::fromUtf8(kSourceMissing));
            return;
        }
        probe.close();
    }
    // The run codes these files or none: a file put under either name while the user answers
    // or types is refused.
    NoteCheckedFiles(window.strSource, window.strTarget);
    if (window.strSource == window.strTarget && !window.ui->chkSynchro->isChecked()) {
        if (!ConfirmOverwrite())
            return;
    }
    const std::string code = window.GetCode();
    if (code.empty() || !window.ui->chkCodeAgain->isChecked()) {
        TfrmCodeIn* dialog = encrypt ? window.frmCodeIn : window.frmCodeDe;
        dialog->ShowToFront();
        return;
    }
    RunAndShowTarget(encrypt, window.CryptDepth(), code);
}

} // namespace

void TfrmMainWin::CreateCodeDialogs() {
    // Owned by the main window, which lives until the program ends; they stay separate
    // windows of their own.
    frmCodeIn = new TfrmCodeIn(this);
    frmCodeDe = new TfrmCodeDe(this);
    frmCodeDe->hide();
    frmCodeIn->hide();
}

void TfrmMainWin::cmdCryptClick() {
    CodingCommand(*this, true);
}

void TfrmMainWin::cmdDecryptClick() {
    CodingCommand(*this, false);
}

} // namespace tolvaran
