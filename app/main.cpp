// Program entry: the application, its one main window, the optional source file from the
// command line, the event loop. The exit status is always 0.
#include "engine/RunDisplay.h"
#include "mainwindow/TfrmMainWin.h"
#include "widgets/ErrorReport.h"
#include "widgets/QtGerman.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <csignal>

int main(int argc, char* argv[]) {
    // A write past a file-size limit must come back as a failed write ("I/O-Fehler 112"),
    // not end the program and lose the user's window.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // The application title, which message boxes and the error report carry. It is set as the
    // name only: a display name would be appended to every window caption.
    QApplication::setApplicationName(QStringLiteral("Tolvaran 3.0d"));
    // Ties the windows to the installed menu entry, so that task bars show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tolvaran.Tolvaran"));
    tolvaran::LoadQtGerman(app);

    tolvaran::TfrmMainWin window; // sets frmMainWin and runs FormCreate
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/mainwin/tolvaran.png")));
    tolvaran::SetRunDisplay(tolvaran::frmMainWin);
    if (argc > 1)
        tolvaran::Guarded([&] { tolvaran::frmMainWin->StartupSource(argv[1]); })();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(screen.center() - window.rect().center());
    window.show();
    QApplication::exec();

    tolvaran::SetRunDisplay(nullptr);
    return 0;
}
