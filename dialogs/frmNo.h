#pragma once
// The two code dialogs. TfrmCodeDe is built from TfrmCodeIn's form description and brings only
// its own caption (FormCreate) and its own OK (BitBtn1Click, which decrypts).

#include <QDialog>

class QLineEdit;
class QPushButton;
namespace Ui {
class TfrmCodeIn;
}

namespace tolvaran {

class TfrmCodeIn : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmCodeIn(QWidget* parent = nullptr);
    ~TfrmCodeIn() override;

    // The controls of the form description, by their names.
    QLineEdit* txtcod = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Stop

    // What a command does with the dialog: show it emptied when hidden, otherwise bring it to
    // the front with the text typed so far.
    void ShowToFront();

    // Handlers. BitBtn1Click is the OK that the decryption dialog replaces.
    virtual void BitBtn1Click();
    void FormCreate();
    void BitBtn2Click();
    void FormShow();

    // Escape and closing the window both end here: they stop, never destroy the dialog.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

    // OK's steps for either direction: check and take the code, hide, store it, run, show the
    // target. `encrypt` picks the run.
    void ConfirmCode(bool encrypt);

  private:
    // After a refusal: the dialog stays open with the code as typed.
    void KeepOpenForCorrection();

    Ui::TfrmCodeIn* ui;
};

class TfrmCodeDe : public TfrmCodeIn {
    Q_OBJECT

  public:
    explicit TfrmCodeDe(QWidget* parent = nullptr);

    void BitBtn1Click() override;
    void FormCreate();
};

} // namespace tolvaran
