// The main window: its form, start values, the bindings of every handler, the information box,
// the exit button and what a coding run shows in it.
#include "mainwindow/TfrmMainWin.h"

#include "dialogs/frmNo.h"
#include "engine/Paths.h"
#include "engine/Translate.h"
#include "mainwindow/FileDrop.h"
#include "mainwindow/InterruptedRun.h"
#include "mainwindow/MainWindowNames.h"
#include "mainwindow/RunPainter.h"
#include "ui_TfrmMainWin.h"
#include "widgets/ErrorReport.h"
#include "widgets/FormScale.h"
#include "widgets/Messages.h"
#include "widgets/QtGerman.h"
#include "widgets/ScreenCentre.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QMouseEvent>
#include <QPixmap>

// Resources of a static library must be registered by name, outside any namespace.
static void InitMainWinResources() {
    Q_INIT_RESOURCE(tolvaran);
}

namespace tolvaran {

TfrmMainWin* frmMainWin = nullptr;

namespace {

// A speed button's picture: a 32x16 strip of the normal and the disabled 16x16 image.
QIcon StripIcon(const QString& resource) {
    const QPixmap strip(resource);
    QIcon icon;
    icon.addPixmap(strip.copy(0, 0, 16, 16), QIcon::Normal);
    icon.addPixmap(strip.copy(16, 0, 16, 16), QIcon::Disabled);
    return icon;
}

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, const char* title) {
    auto* dialog = new QFileDialog(parent, QString::fromUtf8(title));
    dialog->setObjectName(QLatin1String(name));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    ShowFileDetailsInProgramLocale(dialog);
    KeepChildBoxesPlain(dialog);
    return dialog;
}

} // namespace

TfrmMainWin::TfrmMainWin(QWidget* parent) : QWidget(parent), ui(nullptr) {
    // The program reaches its one window through this global, also from FormCreate.
    frmMainWin = this;
    PresentMainWindowAsFrame();
    BuildForm();
    CreateFileDialogs();
    BindHandlers();
    NameMainWindowControls(*ui);
    Guarded([this] { FormCreate(); })();
}

void TfrmMainWin::BuildForm() {
    InitMainWinResources();
    ui = new Ui::TfrmMainWin;
    ui->setupUi(this);
    m_runPainter = new RunPainter(this);
    // The form's "MS Sans Serif" is not here; a sans font of Arial's widths keeps its captions
    // inside the controls that the form sized for them.
    QFont formFont = font();
    formFont.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                          QStringLiteral("Nimbus Sans")});
    formFont.setStyleHint(QFont::SansSerif);
    setFont(formFont);
    ScaleFont(this);
    ScaleChildren(this);
    resize(Scaled(width()), Scaled(height()));
    setWindowIcon(QIcon(QStringLiteral(":/mainwin/tolvaran.png")));

    const std::pair<QToolButton*, const char*> pictures[] = {
        {ui->cmdCrypt, "crypt"},
        {ui->cmdDecrypt, "decrypt"},
        {ui->cmdInfo, "info"},
        {ui->cmdExit, "exit"},
        {ui->cmdOpenSource, "opensource"},
        {ui->cmdOpenTarget, "opentarget"},
        {ui->cmdSnapshot, "snapshot"},
    };
    for (const auto& [button, name] : pictures) {
        button->setIcon(StripIcon(QStringLiteral(":/mainwin/%1.png").arg(QLatin1String(name))));
        button->setIconSize(QSize(16, 16));
    }
}

void TfrmMainWin::CreateFileDialogs() {
    dlgOpen = MakeFileDialog(this, "dlgOpen", Tr(" Quell-Datei auswählen"));
    dlgSave = MakeFileDialog(this, "dlgSave", Tr(" Ziel-Datei auswählen"));
    dlgSpeichern = MakeFileDialog(this, "dlgSpeichern", Tr("Editor-Text in Datei speichern"));
}

void TfrmMainWin::BindHandlers() {
    // Handlers are bound once here; Guarded keeps every exception inside its own handler.
    auto bind = [this](QAbstractButton* button, void (TfrmMainWin::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                Guarded([this, handler](auto&&...) { (this->*handler)(); }));
    };
    bind(ui->cmdExit, &TfrmMainWin::cmdExitClick);
    bind(ui->cmdInfo, &TfrmMainWin::cmdInfoClick);
    bind(ui->cmdOpenSource, &TfrmMainWin::cmdOpenSourceClick);
    bind(ui->cmdOpenTarget, &TfrmMainWin::cmdOpenTargetClick);
    // The view handler runs when a view becomes selected, never for the one already selected:
    // re-selecting the shown view must not load the file over what was typed.
    for (QRadioButton* view : {ui->chkShowNone, ui->chkShowSource, ui->chkShowTarget})
        connect(view, &QAbstractButton::toggled, this, Guarded([this](bool on) {
                    if (on)
                        chkShowNoneClick();
                }));
    bind(ui->chkSynchro, &TfrmMainWin::chkSynchroClick);
    bind(ui->cmdSnapshot, &TfrmMainWin::cmdSnapshotClick);
    bind(ui->chkProgress, &TfrmMainWin::chkProgressClick);
    bind(ui->cmdCrypt, &TfrmMainWin::cmdCryptClick);
    bind(ui->cmdDecrypt, &TfrmMainWin::cmdDecryptClick);
    // Tab reaches the view choice at its selected button only, as in a radio group.
    for (QRadioButton* view : {ui->chkShowNone, ui->chkShowSource, ui->chkShowTarget}) {
        auto follow = [view](bool on) {
            view->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
        };
        follow(view->isChecked());
        connect(view, &QAbstractButton::toggled, view, follow);
    }
    connect(this, &TfrmMainWin::panel6Clicked, this, Guarded([this] { Panel6Click(); }));
    ui->Panel6->installEventFilter(this);
    ui->Label4->installEventFilter(this);
    // A file dropped on the window becomes the source, as if chosen in the source dialog.
    new FileDrop(this, Guarded([this](const std::string& path) {
                     strSource = path;
                     RefreshDisplay();
                     ui->txtMain->setFocus();
                     OfferToFinish(strSource);
                 }));
}

TfrmMainWin::~TfrmMainWin() {
    if (frmMainWin == this)
        frmMainWin = nullptr;
    delete ui;
}

std::string TfrmMainWin::GetTitle() const {
    return std::string(" ") + kApplicationTitle;
}
std::string TfrmMainWin::GetCode() const {
    return strCode;
}
void TfrmMainWin::SetCode(const std::string& Value) {
    strCode = Value;
}

std::int32_t TfrmMainWin::CryptDepth() {
    // As typed: the field corrects its text only when it loses the focus, so a typed 0 or a
    // negative depth reaches the run, which then does nothing.
    return ui->spedCryptDepth->typedValue();
}

void TfrmMainWin::FormCreate() {
    setWindowTitle(CaptionText(GetTitle()));
    SetCode("");
    ui->spedCryptDepth->setValue(1);
    blnSynchroNotice = true;
}

void TfrmMainWin::FormShow() {
    if (!frmCodeIn) // made earlier when a start-up source asked for a code at once
        CreateCodeDialogs();
    setWindowTitle(CaptionText(GetTitle()));
    ui->txtMain->setFocus();
}

void TfrmMainWin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring from minimised shows the window again; only the first showing counts.
    if (m_shown)
        return;
    m_shown = true;
    CentreOnScreen(this);
    Guarded([this] { FormShow(); })();
}

void TfrmMainWin::cmdInfoClick() {
    const std::string guide =
        GuideFolder(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                    TOLVARAN_DOC_FOLDER);
    const std::string lines[] = {
        GetTitle(),
        "",
        Tr("Infos in Tolvaran.TXT"),
        "",
        Tr("Copyright: Projekt Tolvaran, Neuauflage für Linux"),
        "",
        Tr("Projekt Tolvaran"),
        "",
        Tr("E-Mail: keine; Hinweise zu Kontakt und Fehlern in README.md"),
        "",
        // The guide where this program runs: the installed one, or the source tree's for a
        // program started from its build folder.
        Filled(Tr("Autor: siehe README.md in %1"), guide),
        Filled(Tr("Support: siehe README.md in %1"), guide),
        "",
        // TRANSLATORS: how to reach the other language; German is the source language.
        Tr("English Version available"),
    };
    // One carriage return between lines, none at the end.
    std::string text = lines[0];
    for (std::size_t i = 1; i < std::size(lines); ++i)
        text += '\r' + lines[i];
    ShowPlainMessage(QString::fromUtf8(text));
}

void TfrmMainWin::cmdExitClick() {
    // Ends the event loop at once; main then returns 0 and the windows are destroyed.
    QApplication::exit(0);
}

void TfrmMainWin::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, even while a code dialog is open.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        QApplication::exit(0);
}

bool TfrmMainWin::eventFilter(QObject* watched, QEvent* event) {
    // The depth box and its caption click like one control. A click on the caption is taken
    // here, so that it does not travel on to the panel and count twice.
    if ((watched == ui->Panel6 || watched == ui->Label4) &&
        event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            widget->rect().contains(mouse->position().toPoint())) {
            Q_EMIT panel6Clicked();
            return watched == ui->Label4;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// What a coding run shows. The run gives the event loop no turn; the painter brings the
// changes to the screen.

QString TfrmMainWin::CaptionText(const std::string& utf8) {
    // Qt reads "[*]" in a title as its modified-marker; doubled it shows as written.
    return QString::fromStdString(utf8).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

void TfrmMainWin::showCaption(const std::string& utf8) {
    m_runPainter->presentCaption(CaptionText(utf8));
}

void TfrmMainWin::showPassCaption(const std::string& utf8) {
    m_runPainter->gatherCaption(CaptionText(utf8));
}

// The options as a run needs them; a new need of the run is filled here.
RunNeeds TfrmMainWin::runNeeds() const {
    RunNeeds needs;
    needs.showPasses = !ui->chkProgress->isChecked(); // " schne&ll"
    needs.minimise = ui->chkMinimized->isChecked();   // " &minimiert"
    return needs;
}

void TfrmMainWin::showProgress(int position) {
    // The bar paints itself on the call when its picture changes; here it only takes the
    // value, and the painter shows it with the next frame.
    QProgressBar* bar = ui->barProgress;
    if (bar->value() == position)
        return;
    bar->setUpdatesEnabled(false);
    bar->setValue(position);
    bar->setUpdatesEnabled(true);
    m_runPainter->gatherPaint(bar);
}

// The code dialogs first, then the main window. A hidden dialog is left as it is: on X, a
// state change of an unmapped window maps it, and it would stand as an empty frame on the
// screen. It comes up in the normal state when a command next shows it.
void TfrmMainWin::minimizeWindows() {
    QList<QWidget*> minimized;
    for (QWidget* window : {static_cast<QWidget*>(frmCodeIn), static_cast<QWidget*>(frmCodeDe),
                            static_cast<QWidget*>(this)}) {
        if (window != nullptr && window->isVisible()) {
            window->setWindowState((window->windowState() & ~Qt::WindowMaximized) |
                                   Qt::WindowMinimized);
            minimized.append(window);
        }
    }
    m_runPainter->present();
    m_runPainter->awaitMinimized(minimized);
}

void TfrmMainWin::restoreWindows() {
    for (QWidget* window : {static_cast<QWidget*>(frmCodeIn), static_cast<QWidget*>(frmCodeDe),
                            static_cast<QWidget*>(this)})
        if (window != nullptr && window->isVisible())
            window->setWindowState(
                window->windowState() &
                ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void TfrmMainWin::focusEditor() {
    ui->txtMain->setFocus();
}

bool TfrmMainWin::closeRequested() {
    return m_runPainter->closeRequested();
}

} // namespace tolvaran
