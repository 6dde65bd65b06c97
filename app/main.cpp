// Program entry: the application, its one main window, the optional source file from the
// command line, the event loop. The exit status is always 0.
#include "engine/CoreDumps.h"
#include "engine/RunDisplay.h"
#include "engine/Translate.h"
#include "mainwindow/TfrmMainWin.h"
#include "widgets/ErrorReport.h"
#include "widgets/GettextTranslator.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QIcon>
#include <csignal>

int main(int argc, char* argv[]) {
    // Before any code is typed: no core dump may hold one.
    tolvaran::KeepOutOfCoreDumps();
    // A write past a file-size limit must come back as a failed write ("I/O-Fehler 112"),
    // not end the program and lose the user's window.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program has no options: the first argument is the source whatever it looks like
    // ("-reverse", "-style"), so Qt gets the program's name alone and removes nothing.
    char fallbackName[] = "tolvaran";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    // The application title, which message boxes and the error report carry. It is set as the
    // name only: a display name would be appended to every window caption.
    QApplication::setApplicationName(QString::fromUtf8(tolvaran::kApplicationTitle));
    // Ties the windows to the installed menu entry, so that task bars show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tolvaran.Tolvaran"));
    // After QApplication, which sets the locale from the environment its own way.
    tolvaran::ChooseLanguage(tolvaran::DefaultLocaleDir());
    tolvaran::InstallTranslations(app);

    tolvaran::TfrmMainWin window; // sets frmMainWin and runs FormCreate
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/mainwin/tolvaran.png")));
    tolvaran::SetRunDisplay(tolvaran::frmMainWin);
    if (argc > 1)
        tolvaran::Guarded([&] { tolvaran::frmMainWin->StartupSource(argv[1]); })();

    window.show();
    QApplication::exec();

    tolvaran::SetRunDisplay(nullptr);
    return 0;
}
