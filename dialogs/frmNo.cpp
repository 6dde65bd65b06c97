#include "dialogs/frmNo.h"

#include "dialogs/CodeRun.h"
#include "engine/Cp1252.h"
#include "mainwindow/TfrmMainWin.h"
#include "ui_frmNo.h"
#include "widgets/AccessibleNames.h"
#include "widgets/ErrorReport.h"
#include "widgets/FormScale.h"
#include "widgets/Messages.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

// The pictures live in the window library, which is static: their resource must be registered
// by hand, outside any namespace.
static void InitDialogPictures() {
    Q_INIT_RESOURCE(dialogs);
}

namespace tolvaran {
namespace {

// A tool window of fixed size, scaled like every form from the 120 pixels per inch it was laid
// out at.
void ScaleForm(QDialog* form) {
    ScaleFont(form);
    ScaleChildren(form);
    form->setFixedSize(Scaled(form->width()), Scaled(form->height()));
}

const char* const kEmptyCode = "Bitte geben Sie einen Code ein.\r\r"
                               "Ohne Code kann keine Datei kodiert werden.";
const char* const kCodeOutside1252 =
    "Der Code enthält ein Zeichen, das Tolvaran nicht verwenden kann.\r\r"
    "Erlaubt sind Buchstaben (auch Umlaute), Ziffern, Leerzeichen und die üblichen "
    "Sonderzeichen des Zeichensatzes Windows-1252.";

} // namespace

TfrmCodeIn::TfrmCodeIn(QWidget* parent) : QDialog(parent), ui(new Ui::TfrmCodeIn) {
    InitDialogPictures();
    ui->setupUi(this);
    txtcod = ui->txtcod;
    BitBtn1 = ui->BitBtn1;
    BitBtn2 = ui->BitBtn2;

    // A small tool window with a title only: no system menu, no title-bar buttons.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    ScaleForm(this);

    connect(BitBtn1, &QPushButton::clicked, this, Guarded([this](auto&&...) { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, Guarded([this](auto&&...) { BitBtn2Click(); }));
    FormCreate();
}

TfrmCodeIn::~TfrmCodeIn() {
    delete ui;
}

void TfrmCodeIn::FormCreate() {
    setWindowTitle(QStringLiteral("Verschlüsselungs-Code:"));
    NameCodeDialogControls(txtcod, BitBtn1, BitBtn2, true);
}

void TfrmCodeIn::FormShow() {
    txtcod->clear();
}

void TfrmCodeIn::BitBtn1Click() {
    ConfirmCode(true);
}

void TfrmCodeIn::BitBtn2Click() {
    hide();
}

void TfrmCodeIn::reject() {
    BitBtn2Click();
}

void TfrmCodeIn::ShowToFront() {
    // A run that failed while the windows were minimised leaves a hidden dialog minimised;
    // a command must still bring it up where the user sees it.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    txtcod->setFocus();
}

void TfrmCodeIn::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) { // from hidden, not a restore by the window manager
        FormShow();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void TfrmCodeIn::ConfirmCode(bool encrypt) {
    const QString typed = txtcod->text();
    std::optional<std::string> code;
    if (!typed.isEmpty())
        code = Utf8ToCp1252(typed.toStdString());
    if (!code) {
        // Nothing is stored; the user corrects the code in the open dialog.
        ShowPlainMessage(QString::fromUtf8(typed.isEmpty() ? kEmptyCode : kCodeOutside1252));
        activateWindow();
        txtcod->setFocus();
        return;
    }
    hide();
    frmMainWin->SetCode(*code);
    RunAndShowTarget(encrypt, *code);
}

TfrmCodeDe::TfrmCodeDe(QWidget* parent) : TfrmCodeIn(parent) {
    FormCreate();
}

void TfrmCodeDe::FormCreate() {
    setWindowTitle(QStringLiteral("Entschlüsselungs-Code:"));
    NameCodeDialogControls(txtcod, BitBtn1, BitBtn2, false);
}

void TfrmCodeDe::BitBtn1Click() {
    ConfirmCode(false);
}

} // namespace tolvaran
