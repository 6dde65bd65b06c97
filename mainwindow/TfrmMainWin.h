#pragma once
// The one main window: file choice, editor view, options, the coding commands, and the
// display of a running coding run.

#include "engine/RunDisplay.h"
#include "mainwindow/InterruptedRun.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>

class QFileDialog;
namespace Ui {
class TfrmMainWin;
}

namespace tolvaran {

class TfrmCodeIn;
class TfrmCodeDe;
class RunPainter;

class TfrmMainWin : public QWidget, public RunDisplay {
    Q_OBJECT

  public:
    explicit TfrmMainWin(QWidget* parent = nullptr);
    ~TfrmMainWin() override;

    // State that lives between events. Paths are the bytes the system uses; the code is
    // Windows-1252 bytes and lives in memory only.
    bool blnSynchroNotice = true;
    std::string strSource;
    std::string strTarget;

    std::string GetCode() const;
    void SetCode(const std::string& Value);
    void RefreshDisplay();
    std::int32_t CryptDepth(); // the depth that a run reads from spedCryptDepth

    // Start-up: the first command-line argument, as the system gave its bytes, becomes the source.
    void StartupSource(const char* argument);

    // What a coding run shows.
    std::string GetTitle() const override; // " Tolvaran 3.0d"
    RunNeeds runNeeds() const override;
    void showCaption(const std::string& utf8) override;
    void showPassCaption(const std::string& utf8) override;
    void showProgress(int position) override;
    void minimizeWindows() override;
    void restoreWindows() override;
    void focusEditor() override;
    bool closeRequested() override;

  Q_SIGNALS:
    void panel6Clicked(); // a click on Panel6 or Label4, bound to Panel6Click

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The constructor's steps: the form and its look, the file dialogs, the bindings.
    void BuildForm();
    void CreateFileDialogs();
    void BindHandlers();

    // First showing (once): creates the two code dialogs and hides them.
    void CreateCodeDialogs();
    // Codes the source into the target with `depth` and `code` (Windows-1252 bytes), then
    // selects the target view and refreshes the display. A depth below 1 codes nothing, but the
    // target view is still selected. An error of the run leaves at once, with nothing selected
    // or refreshed.
    void RunAndShowTarget(bool encrypt, std::int32_t depth, const std::string& code);
    // The steps that both coding commands share; they differ only in the dialog and the run.
    void CodingCommand(bool encrypt);
    // Names a file that an interrupted run left half-coded and offers to finish that run (for
    // a large file through the code dialog).
    InterruptedRun OfferToFinish(const std::string& path);
    // The caption as Qt shows it: a "[*]" in it stays as written.
    static QString CaptionText(const std::string& utf8);

    // Event handlers, bound to their controls by name.
    void FormCreate();
    void FormShow();
    void cmdExitClick();
    void cmdInfoClick();
    void cmdOpenSourceClick();
    void cmdOpenTargetClick();
    void chkShowNoneClick();
    void chkSynchroClick();
    void cmdSnapshotClick();
    void chkProgressClick();
    void Panel6Click();
    void cmdCryptClick();
    void cmdDecryptClick();

    // The controls of the form description, by their names (ui->cmdCrypt, ui->txtMain ...).
    Ui::TfrmMainWin* ui;
    QFileDialog* dlgOpen = nullptr;
    QFileDialog* dlgSave = nullptr;
    QFileDialog* dlgSpeichern = nullptr;
    TfrmCodeDe* frmCodeDe = nullptr;
    TfrmCodeIn* frmCodeIn = nullptr;
    std::string strCode;

    bool m_shown = false;
    RunPainter* m_runPainter = nullptr;
    // A large file whose interrupted run the next OK of a code dialog finishes, instead of a run.
    std::string m_zoneRunToFinish;
};

// The application's one main window; set before its creation handler runs.
extern TfrmMainWin* frmMainWin;

} // namespace tolvaran
