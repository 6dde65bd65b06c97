// Source, target and the editor view: the file dialogs, the view choice, the in-place option,
// the snapshot, the fast option and the display refresh that brings all of it into line.
#include "mainwindow/TfrmMainWin.h"

#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/ReadOnly.h"
#include "engine/Translate.h"
#include "mainwindow/EditorView.h"
#include "mainwindow/InterruptedRun.h"
#include "ui_TfrmMainWin.h"
#include "widgets/AccessibleNames.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <optional>

namespace tolvaran {

namespace {

constexpr char kLastConfirmed[] = "lastConfirmed";

QString LabelText(const std::string& path) {
    return QString::fromStdString(path.empty() ? std::string(Tr(" keine Datei"))
                                               : FileNameDisplay(path));
}

// Qt's dialogs have no option sets of the old kind; these settings stand for them.
// "File must exist" is the existing-file mode, "overwrite prompt" the save dialog's question.
void SetOpenOptions(QFileDialog* dialog, bool fileMustExist) {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
}

void SetSaveOptions(QFileDialog* dialog, bool overwritePrompt) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
}

// Shows `dialog` with the name last confirmed in it and returns the full path of the file the
// user confirms, as the system's bytes.
std::optional<std::string> ChooseFile(QFileDialog* dialog) {
    const QString last = dialog->property(kLastConfirmed).toString();
    if (!last.isEmpty()) {
        dialog->setDirectory(QFileInfo(last).absolutePath());
        dialog->selectFile(last);
    }
    const int result = dialog->exec();
    // Enter in the file name while its completion list is open accepts the dialog but leaves
    // the list open on its own; as the active popup it would take the next key.
    for (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr && popup->isVisible();
         popup = QApplication::activePopupWidget())
        popup->close();
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath();
    dialog->setProperty(kLastConfirmed, chosen);
    return QFile::encodeName(chosen).toStdString();
}

// Why a snapshot cannot go to `path`, or nothing: its folder must exist, and a read-only file
// (no write bit, for every user) is not overwritten.
std::optional<std::string> SnapshotRefusal(const std::string& path) {
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!info.absoluteDir().exists())
        return Filled(Tr("Der Ordner %1 existiert nicht.\r"
                         "Bitte wählen Sie einen vorhandenen Ordner."),
                      info.absolutePath().toStdString());
    if (IsReadOnlyFile(path))
        return Filled(Tr("Die Datei %1 ist schreibgeschützt.\r"
                         "Bitte wählen Sie eine andere Datei."),
                      info.fileName().toStdString());
    return std::nullopt;
}

// Runs `done` when the scope ends, also when an error leaves it.
template <class F> struct AtExit {
    F done;
    ~AtExit() { done(); }
};
template <class F> AtExit(F) -> AtExit<F>;

} // namespace

void TfrmMainWin::RefreshDisplay() {
    if (ui->chkSynchro->isChecked())
        strTarget = strSource;
    ui->lblSource->setTextFormat(Qt::PlainText);
    ui->lblTarget->setTextFormat(Qt::PlainText);
    ui->lblSource->setText(LabelText(strSource));
    ui->lblTarget->setText(LabelText(strTarget));

    std::string shown;
    ShownFile which = ShownFile::None;
    if (ui->chkShowSource->isChecked() && !strSource.empty()) {
        shown = strSource;
        which = ShownFile::Source;
    } else if (ui->chkShowTarget->isChecked() && !strTarget.empty()) {
        shown = strTarget;
        which = ShownFile::Target;
    }

    EditorView& view = EditorView::of(ui->txtMain);
    // The editor names its file only once the file is in it.
    NameEditor(ui->txtMain, ShownFile::None, {});
    if (shown.empty()) {
        setWindowTitle(CaptionText(GetTitle()));
        view.clear();
        return;
    }
    // A pipe, a device or a socket is not opened at all: it might wait or never end. The view
    // tells that it shows no file; the caption stays, as for a file that cannot be opened.
    if (IsSpecialFile(shown)) {
        view.showNoFile();
        return;
    }
    {
        FileHandle file;
        // Read only: a file the user may read but not write is shown like any other.
        if (OpenExistingUnchecked(file, shown, 1, OpenMode::ReadExisting) != 0) {
            // Missing, unreadable or being coded: the caption keeps naming what was shown
            // before.
            view.clear();
            return;
        }
        const std::int64_t size = file.size();
        setWindowTitle(CaptionText(GetTitle() + " - " + FileNameDisplay(shown) + " " +
                                   std::to_string(size / 1024) + "Kb"));
        file.close();
    }
    view.load(shown);
    NameEditor(ui->txtMain, which, shown);
}

void TfrmMainWin::StartupSource(const char* argument) {
    if (*argument == '\0')
        return;
    strSource = argument;
    RefreshDisplay();
    OfferToFinish(strSource);
}

void TfrmMainWin::cmdOpenSourceClick() {
    SetOpenOptions(dlgOpen, true);
    AtExit after{[this] {
        SetOpenOptions(dlgOpen, false);
        ui->txtMain->setFocus();
    }};
    if (const auto chosen = ChooseFile(dlgOpen)) {
        strSource = *chosen;
        RefreshDisplay();
        OfferToFinish(strSource);
    }
}

void TfrmMainWin::cmdOpenTargetClick() {
    SetSaveOptions(dlgSave, true);
    AtExit after{[this] {
        SetSaveOptions(dlgSave, false);
        ui->txtMain->setFocus();
    }};
    // Until a target is confirmed, the dialog opens beside the source: the coded file mostly
    // goes next to its plain one.
    if (dlgSave->property(kLastConfirmed).toString().isEmpty() && !strSource.empty())
        dlgSave->setDirectory(
            QFileInfo(QFile::decodeName(QByteArray::fromStdString(strSource))).absolutePath());
    if (const auto chosen = ChooseFile(dlgSave)) {
        strTarget = *chosen;
        RefreshDisplay();
        OfferToFinish(strTarget);
    }
}

void TfrmMainWin::chkShowNoneClick() {
    RefreshDisplay();
}

void TfrmMainWin::chkSynchroClick() {
    if (ui->chkSynchro->isChecked()) {
        ui->cmdOpenTarget->setEnabled(false);
        ui->chkShowTarget->setEnabled(false);
        // Selecting another view runs the view handler at once, as a click on it would.
        ui->chkShowSource->setChecked(true);
        if (blnSynchroNotice) {
            ShowPlainMessage(QString::fromUtf8(Tr("Datei wird überschrieben.\r\rDiese Meldung wird "
                                                  "nicht mehr erscheinen.")));
            blnSynchroNotice = false;
        }
    } else {
        ui->cmdOpenTarget->setEnabled(true);
        ui->chkShowTarget->setEnabled(true);
    }
    RefreshDisplay();
}

void TfrmMainWin::cmdSnapshotClick() {
    // The snapshot dialog's settings are fixed; they are given here so that every showing has
    // them whoever made the dialog.
    SetSaveOptions(dlgSpeichern, true);
    dlgSpeichern->setDefaultSuffix(QStringLiteral("TXT"));
    for (;;) {
        const auto chosen = ChooseFile(dlgSpeichern);
        if (!chosen)
            return;
        if (const auto refusal = SnapshotRefusal(*chosen)) {
            ShowPlainMessage(QString::fromStdString(*refusal));
            continue;
        }
        EditorView::of(ui->txtMain).saveSnapshot(*chosen);
        return;
    }
}

void TfrmMainWin::chkProgressClick() {
    // The panel's layout gives a hidden bar's height to the editor; the bar keeps its value.
    ui->barProgress->setVisible(!ui->chkProgress->isChecked());
}

void TfrmMainWin::Panel6Click() {
    ui->spedCryptDepth->setFocus();
}

} // namespace tolvaran
