#include "dialogs/frmNo.h"

#include "engine/CodeRule.h"
#include "engine/Errors.h"
#include "engine/NoChange.h"
#include "engine/Translate.h"
#include "ui_frmNo.h"
#include "widgets/AccessibleNames.h"
#include "widgets/ErrorReport.h"
#include "widgets/FormScale.h"
#include "widgets/Messages.h"
#include "widgets/WindowSystem.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <limits>
#include <optional>
#include <utility>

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

// The run that follows holds the thread: what hiding the dialog uncovered is painted now, or
// the dialog's picture would stay on the screen until the run ends.
void RepaintUncovered(const QRect& covered) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized())
            continue;
        const QRect area(window->mapFromGlobal(covered.topLeft()), covered.size());
        if (area.intersects(window->rect()))
            window->repaint(area);
    }
}

} // namespace

TfrmCodeIn::TfrmCodeIn(std::function<std::int32_t()> depth,
                       std::function<std::optional<std::uint64_t>()> sourceLength, QWidget* parent)
    : QDialog(parent), ui(new Ui::TfrmCodeIn), m_depth(std::move(depth)),
      m_sourceLength(std::move(sourceLength)) {
    InitDialogPictures();
    ui->setupUi(this);
    txtcod = ui->txtcod;
    BitBtn1 = ui->BitBtn1;
    BitBtn2 = ui->BitBtn2;

    // No silent cut: a longer code is refused by OK with a message, never shortened.
    txtcod->setMaxLength(std::numeric_limits<int>::max());

    // A small tool window with a title only: no system menu, no title-bar buttons (told to an
    // X11 window manager once more when the window is shown).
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
    setWindowTitle(QString::fromUtf8(Tr("Verschlüsselungs-Code:")));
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
    // A run that failed while the windows were minimised leaves an open dialog minimised;
    // a command must still bring it up where the user sees it.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    txtcod->setFocus();
}

void TfrmCodeIn::ShowAgainToCorrect() {
    m_keepTyped = true;
    ShowToFront();
    m_keepTyped = false;
}

void TfrmCodeIn::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) { // from hidden, not a restore by the window manager
        if (!m_keepTyped)
            FormShow();
        // Every showing starts as the first: Enter in the edit means OK, also after a Stop
        // that took the default frame along with the focus.
        BitBtn2->setDefault(false);
        BitBtn1->setDefault(true);
        txtcod->setFocus();
        // Centred where the program may place its windows; a Wayland compositor places them
        // itself.
        const QScreen* screen = OnWayland() ? nullptr : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        // Before the window is mapped, so that the window manager frames it so from the start.
        AskForTitleOnlyFrame(this);
    }
    QDialog::showEvent(event);
}

void TfrmCodeIn::ConfirmCode(bool encrypt) {
    // The same rule as the companion's (engine/CodeRule.h): a code one program takes, the
    // other takes too.
    CheckedCode checked = CheckCode(txtcod->text().toStdString());
    std::optional<std::string> code;
    const char* refusal = nullptr;
    switch (checked.problem) {
    case CodeProblem::None:
        code = std::move(checked.code);
        break;
    case CodeProblem::Empty:
        refusal = Tr("Bitte geben Sie einen Code ein.\r\r"
                     "Ohne Code kann keine Datei kodiert werden.");
        break;
    case CodeProblem::TooLong:
        refusal = Tr("Der Code ist zu lang.\r\r"
                     "Erlaubt sind höchstens 65535 Zeichen.");
        break;
    case CodeProblem::NotWindows1252:
        refusal = Tr("Der Code enthält ein Zeichen, das Tolvaran nicht verwenden kann.\r\r"
                     "Erlaubt sind Buchstaben (auch Umlaute), Ziffern, Leerzeichen und die "
                     "üblichen Sonderzeichen des Zeichensatzes Windows-1252.");
        break;
    }
    if (!code) {
        ShowPlainMessage(QString::fromUtf8(refusal));
        KeepOpenForCorrection();
        return;
    }
    // The depth of this moment, read once: the check and the run see the same one.
    const std::int32_t depth = m_depth();
    // An encryption that would leave a byte as it was; the run checks again, but only here
    // does the dialog stay open for another code.
    if (const CodedLength length = encrypt && m_sourceLength ? m_sourceLength() : std::nullopt) {
        const CodedLength lengths[] = {length};
        if (const ClearBytes clear = FindClearBytes(*code, depth, lengths); clear.any()) {
            ShowErrorReport(ChoiceRefused(ClearBytesMessage(clear)));
            KeepOpenForCorrection();
            return;
        }
    }
    const QRect covered = frameGeometry();
    hide();
    RepaintUncovered(covered);
    Q_EMIT codeChosen(*code, encrypt, depth);
}

void TfrmCodeIn::KeepOpenForCorrection() {
    // Nothing is stored and the typed code stays: the user changes the code here, or the depth
    // in the main window, and presses OK again.
    activateWindow();
    txtcod->setFocus();
}

TfrmCodeDe::TfrmCodeDe(std::function<std::int32_t()> depth, QWidget* parent)
    : TfrmCodeIn(std::move(depth), {}, parent) {
    FormCreate();
}

void TfrmCodeDe::FormCreate() {
    setWindowTitle(QString::fromUtf8(Tr("Entschlüsselungs-Code:")));
    NameCodeDialogControls(txtcod, BitBtn1, BitBtn2, false);
}

void TfrmCodeDe::BitBtn1Click() {
    ConfirmCode(false);
}

} // namespace tolvaran
