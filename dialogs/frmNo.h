#pragma once
// The two code dialogs. TfrmCodeDe is built from TfrmCodeIn's form description and brings only
// its own caption (FormCreate) and its own OK (BitBtn1Click, which decrypts). A dialog checks
// the code it is given and tells what the user chose (codeChosen); the run is its owner's.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;
namespace Ui {
class TfrmCodeIn;
}

namespace tolvaran {

class TfrmCodeIn : public QDialog {
    Q_OBJECT

  public:
    // `depth` reads the depth that a run would take now, `sourceLength` the length of the
    // file it would encrypt (none when it cannot be looked at: the run then says why).
    TfrmCodeIn(std::function<std::int32_t()> depth,
               std::function<std::optional<std::uint64_t>()> sourceLength,
               QWidget* parent = nullptr);
    ~TfrmCodeIn() override;

    // What a command does with the dialog: show it emptied when hidden, otherwise bring it to
    // the front with the text typed so far.
    void ShowToFront();
    // After a code that its run did not take (nothing written): shown again with the code as
    // typed, so that it, or the depth in the main window, can be corrected.
    void ShowAgainToCorrect();

    // Escape and closing the window both end here: they stop, never destroy the dialog.
    void reject() override;

  Q_SIGNALS:
    // OK took `code` (Windows-1252 bytes) for a run of `depth` passes in the dialog's direction;
    // the dialog is hidden by then.
    void codeChosen(const std::string& code, bool encrypt, std::int32_t depth);

  protected:
    void showEvent(QShowEvent* event) override;

    // Handlers. BitBtn1Click is the OK that the decryption dialog replaces.
    virtual void BitBtn1Click();
    void FormCreate();
    void BitBtn2Click();
    void FormShow();

    // OK's steps for either direction: check and take the code, hide, tell the choice.
    // `encrypt` is the direction.
    void ConfirmCode(bool encrypt);

    // The controls of the form description, by their names.
    QLineEdit* txtcod = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Stop

  private:
    // After a refusal: the dialog stays open with the code as typed.
    void KeepOpenForCorrection();

    Ui::TfrmCodeIn* ui;
    std::function<std::int32_t()> m_depth;
    std::function<std::optional<std::uint64_t>()> m_sourceLength; // none for decryption
    bool m_keepTyped = false; // the next showing keeps the code field as it is
};

class TfrmCodeDe : public TfrmCodeIn {
    Q_OBJECT

  public:
    explicit TfrmCodeDe(std::function<std::int32_t()> depth, QWidget* parent = nullptr);

  protected:
    void BitBtn1Click() override;
    void FormCreate();
};

} // namespace tolvaran
