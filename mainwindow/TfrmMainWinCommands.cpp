// The encrypt and decrypt commands, the creation of the two code dialogs that they show, and
// the run that follows a code.
#include "dialogs/frmNo.h"
#include "engine/Coding.h"
#include "engine/Cp1252.h"
#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/InPlaceFile.h"
#include "engine/NoChange.h"
#include "engine/Translate.h"
#include "engine/WorkBuffer.h"
#include "mainwindow/InterruptedRun.h"
#include "mainwindow/RunPainter.h"
#include "mainwindow/TfrmMainWin.h"
#include "ui_TfrmMainWin.h"
#include "widgets/ErrorReport.h"
#include "widgets/Messages.h"
#include "widgets/WaitCursor.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace tolvaran {
namespace {

// The commands' refusals, in the user's language.
const char* ChooseFilesMessage() {
    return Tr("Sie müssen zunächst eine Quell- und eine Ziel-Datei wählen!");
}
const char* SourceMissingMessage() {
    return Tr("Quell-Datei existiert nicht!");
}
const char* SourceInUseMessage() {
    return Tr("Quell-Datei wird gerade von einem anderen Lauf kodiert!\r\r"
              "I/O-Fehler 32: Bitte warten Sie, bis er fertig ist.");
}
const char* SourceHeldElsewhereMessage() {
    return Tr("Quell-Datei wird von einem anderen Programm benutzt!\r\r"
              "I/O-Fehler 32: Bitte warten Sie, bis es die Datei freigibt.");
}
const char* SourceNoFileMessage() {
    return Tr("Quell-Datei ist keine gewöhnliche Datei!\r\r"
              "Ordner, Geräte, Pipes und Sockets können nicht kodiert werden.");
}

// The one question of the commands. Only "&Ja" goes on; "&Nein", Escape and closing the box
// all count as No.
bool ConfirmOverwrite() {
    return AskYesNo(QString::fromUtf8(Tr("Information")), QMessageBox::Information,
                    QString::fromUtf8(Tr("Quell- und Ziel-Datei sind identisch, obwohl\r"
                                         "Sie nicht die \"synchron\"-Option gewählt haben!\r"
                                         "\r"
                                         "Trotzdem überschreiben?")));
}

} // namespace

InterruptedRun TfrmMainWin::OfferToFinish(const std::string& path) {
    return OfferToFinishInterruptedRun(path, [this](const std::string& file, bool encrypt) {
        if (!frmCodeIn)
            CreateCodeDialogs();
        m_zoneRunToFinish = file;
        TfrmCodeIn* dialog = encrypt ? frmCodeIn : frmCodeDe;
        dialog->ShowToFront();
    });
}

void TfrmMainWin::CodingCommand(bool encrypt) {
    m_zoneRunToFinish.clear(); // a command of its own: the dialog it opens codes
    if (strSource.empty() || strTarget.empty()) {
        ShowPlainMessage(QString::fromUtf8(ChooseFilesMessage()));
        return;
    }
    // A half-coded file is finished first: a run on it would garble it for good. Finishing it
    // (or asking for the code that finishes it) is the command's whole work: going on would
    // code the finished file a second time.
    if (OfferToFinish(strSource) != InterruptedRun::None ||
        OfferToFinish(strTarget) != InterruptedRun::None)
        return;
    // A batch that was ended early noted what it had coded: coding it again needs a yes.
    if (!ConfirmCodingAgain(strSource, encrypt))
        return;
    if (IsSpecialFile(strSource)) {
        // Refused before the target is looked at: a device or a pipe may never end.
        ShowPlainMessage(QString::fromUtf8(SourceNoFileMessage()));
        return;
    }
    // A target reached through another user's link in a shared folder is one that user chose:
    // refused before the code is asked for (the run refuses it again).
    RefuseForeignLink(strTarget);
    {
        // The probe, as the run will open the source: for reading only when the result goes to
        // another file, for writing too when it goes back into the source. It is closed before
        // anything else happens, so the source is never held open while the user answers or
        // types.
        const bool inPlace = strSource == strTarget;
        FileHandle probe;
        const int code = OpenExistingUnchecked(
            probe, strSource, 128, inPlace ? OpenMode::OpenExisting : OpenMode::ReadExisting);
        if (code == IoCode::FileNotFound || code == IoCode::PathNotFound) {
            ShowPlainMessage(QString::fromUtf8(SourceMissingMessage()));
            return;
        }
        if (code == IoCode::SharingViolation) {
            // Only a record of ours that its run holds proves a run; any other lock is another
            // program's.
            ShowPlainMessage(QString::fromUtf8(
                AnotherRunHolds(strSource) ? SourceInUseMessage() : SourceHeldElsewhereMessage()));
            return;
        }
        // Any other failure (a file that may be read but not written, to be coded in place)
        // is told in the words of the file routines.
        if (code != 0)
            throw EInOutError(code);
        probe.close();
    }
    // The run codes these files or none: a file put under either name while the user answers
    // or types is refused.
    NoteCheckedFiles(strSource, strTarget);
    if (strSource == strTarget && !ui->chkSynchro->isChecked()) {
        if (!ConfirmOverwrite())
            return;
    }
    const std::string code = GetCode();
    if (code.empty() || !ui->chkCodeAgain->isChecked()) {
        TfrmCodeIn* dialog = encrypt ? frmCodeIn : frmCodeDe;
        dialog->ShowToFront();
        return;
    }
    RunAndShowTarget(encrypt, CryptDepth(), code);
}

void TfrmMainWin::RunAndShowTarget(bool encrypt, std::int32_t depth, const std::string& code) {
    WaitCursor busy; // the refresh may load a large target, so it stays until then
    const std::string source = strSource;
    const std::string target = strTarget;
    m_runPainter->beginRun();
    std::string note; // what is left to say about a file coded in place
    try {
        note = encrypt ? EncodeFile(depth, code, source, target)
                       : DecodeFile(depth, code, source, target);
    } catch (const RunStopped&) {
        // Nothing was written; the program ends as the close asked.
    } catch (const std::exception& error) {
        if (!m_runPainter->closeRequested())
            throw;
        // What went wrong is told before the program ends (an overwrite in place that
        // failed names its journal).
        ShowErrorReport(error);
    }
    // Told as the companion tells it: the file is coded, but a record stayed or bits were lost.
    if (!note.empty())
        ShowPlainMessage(
            QString::fromStdString(Filled(Tr("„%1“: %2."), {DisplayText(target), note})));
    // A close asked for during the run (held back until it ended) ends the program now, as
    // one after the run would; an overwrite in place was let finish first.
    if (m_runPainter->closeRequested()) {
        close();
        return;
    }
    ui->chkShowTarget->setChecked(true);
    RefreshDisplay();
}

void TfrmMainWin::CreateCodeDialogs() {
    // Owned by the main window, which lives until the program ends; they stay separate
    // windows of their own. Each reads the depth of the moment its OK is pressed.
    const auto typedDepth = [this] { return CryptDepth(); };
    const auto sourceLength = [this] { return FileLength(strSource); };
    frmCodeIn = new TfrmCodeIn(typedDepth, sourceLength, this);
    frmCodeDe = new TfrmCodeDe(typedDepth, this);
    frmCodeIn->setObjectName(QStringLiteral("frmCodeIn"));
    frmCodeDe->setObjectName(QStringLiteral("frmCodeDe"));
    // The code a dialog took is stored, then the run follows; its errors end in the report.
    for (TfrmCodeIn* dialog : {frmCodeIn, static_cast<TfrmCodeIn*>(frmCodeDe)})
        connect(dialog, &TfrmCodeIn::codeChosen, this,
                Guarded([this](const std::string& code, bool encrypt, std::int32_t depth) {
                    if (!m_zoneRunToFinish.empty()) {
                        const std::string file = std::exchange(m_zoneRunToFinish, {});
                        bool correct = false;
                        {
                            WaitCursor busy;
                            correct = FinishZoneRun(file, code, depth);
                            RefreshDisplay();
                        }
                        // Nothing was written: the dialog stays with the code as typed, so that
                        // it and the depth can be corrected.
                        if (correct) {
                            m_zoneRunToFinish = file;
                            (encrypt ? frmCodeIn : frmCodeDe)->ShowAgainToCorrect();
                        }
                        return;
                    }
                    SetCode(code);
                    RunAndShowTarget(encrypt, depth, code);
                }));
    frmCodeDe->hide();
    frmCodeIn->hide();
}

void TfrmMainWin::cmdCryptClick() {
    CodingCommand(true);
}

void TfrmMainWin::cmdDecryptClick() {
    CodingCommand(false);
}

} // namespace tolvaran
