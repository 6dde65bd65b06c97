// The window as a client of a Wayland compositor (weston, headless): the real widgets driven
// in-process through a user's roads, from the start over the file dialogs, runs with and
// without " &minimiert" and the message boxes to the end. Nothing of it may warn.
#include "CodingFixture.h"
#include "support/FileDialogDriver.h"

#include <QGuiApplication>
#include <QMutex>
#include <QTimer>

using namespace tolvaran;
using namespace tolvaran::test;

namespace {

QMutex warningsLock;
QStringList warnings;
QtMessageHandler testlibHandler = nullptr;

void RecordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        const QMutexLocker lock(&warningsLock);
        warnings << QStringLiteral("%1: %2").arg(QString::fromUtf8(context.category), text);
    }
    testlibHandler(type, context, text);
}

} // namespace

class TstWayland : public QObject, public CodingFixture {
    Q_OBJECT

    // Every check ends here: what the program said on its way, nothing at all is expected.
    void noWarnings() {
        const QMutexLocker lock(&warningsLock);
        const QStringList seen = std::exchange(warnings, {});
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void chooseFiles(const QString& source, const QString& target) {
        auto seen = AnswerFileDialogs({source, target});
        BoxWatch boxes;
        QTest::mouseClick(Control<QToolButton>(window, "cmdOpenSource"), Qt::LeftButton);
        QTest::mouseClick(Control<QToolButton>(window, "cmdOpenTarget"), Qt::LeftButton);
        StopAnsweringFileDialogs();
        for (const SeenBox& box : boxes.seen)
            QFAIL(qPrintable(box.text));
        QCOMPARE(seen->size(), std::size_t(2));
        QCOMPARE(window->strSource, source.toStdString());
        QCOMPARE(window->strTarget, target.toStdString());
    }

  private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        testlibHandler = qInstallMessageHandler(RecordWarnings);
    }
    void init() { start(); }
    void cleanup() {
        stop();
        noWarnings();
    }

    void starts_and_shows_its_windows() {
        QVERIFY(window->windowHandle() != nullptr && window->windowHandle()->isExposed());
        QCOMPARE(window->windowTitle(), QStringLiteral(" Tolvaran 3.0d"));
        // Without a seat no window becomes active; the focus waits in the editor.
        QCOMPARE(window->focusWidget(), Control<QPlainTextEdit>(window, "txtMain"));
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::mouseClick(Control<QToolButton>(window, "cmdInfo"), Qt::LeftButton);
        command(false); // no files yet: the plain message box
        QCOMPARE(boxes.seen.size(), std::size_t(2));
        QVERIFY(boxes.seen[0].text.startsWith(QStringLiteral(" Tolvaran 3.0d")));
        QCOMPARE(boxes.seen[1].text,
                 QString::fromUtf8("Sie müssen zunächst eine Quell- und eine Ziel-Datei wählen!"));
    }

    void codes_with_and_without_minimising_data() {
        QTest::addColumn<bool>("minimized");
        QTest::newRow("plain") << false;
        QTest::newRow("minimiert") << true;
    }
    void codes_with_and_without_minimising() {
        QFETCH(bool, minimized);
        const QByteArray plain = SampleBytes(50000);
        WriteBytes(path("quelle.bin"), plain);
        chooseFiles(path("quelle.bin"), path("ziel.bin"));
        Control<QCheckBox>(window, "chkMinimized")->setChecked(minimized);
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(2);

        command(true);
        QVERIFY(dialog(true)->isVisible());
        type(dialog(true), "geheim");
        QTest::keyClick(codeField(dialog(true)), Qt::Key_Return);
        QCOMPARE(ReadBytes(path("ziel.bin")), Coded(plain, "geheim", 2, true));
        QVERIFY(!dialog(true)->isVisible());
        QCOMPARE(window->windowState(), Qt::WindowNoState);
        QCOMPARE(window->windowTitle(), QStringLiteral(" Tolvaran 3.0d - ziel.bin 48Kb"));

        // Back again, with the code kept: a direct run. (The save dialog would offer the last
        // target's name again, so these paths are set without the dialogs.)
        Control<QCheckBox>(window, "chkCodeAgain")->setChecked(true);
        setPaths(path("ziel.bin"), path("zurueck.bin"));
        command(false);
        QVERIFY(!dialog(false)->isVisible());
        QCOMPARE(ReadBytes(path("zurueck.bin")), plain);
        QCOMPARE(window->windowState(), Qt::WindowNoState);
    }

    // The refusals come as boxes over an open code dialog, which stays open.
    void refusals_over_the_code_dialog() {
        WriteBytes(path("quelle.bin"), SampleBytes());
        chooseFiles(path("quelle.bin"), path("ziel.bin"));
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(256);
        command(true);
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::keyClick(codeField(dialog(true)), Qt::Key_Return); // empty code
        type(dialog(true), "geheim");
        QTest::keyClick(codeField(dialog(true)), Qt::Key_Return); // changes no byte
        QCOMPARE(boxes.seen.size(), std::size_t(2));
        QCOMPARE(boxes.seen[1].icon, QMessageBox::Warning); // another depth, no failure
        QVERIFY(dialog(true)->isVisible());
        QCOMPARE(codeField(dialog(true))->text(), QStringLiteral("geheim"));
        QVERIFY(!QFile::exists(path("ziel.bin")));
        QTest::mouseClick(stopButton(dialog(true)), Qt::LeftButton);
    }

    // The exit button ends the event loop with status 0.
    void ends() {
        QTimer::singleShot(0, window.get(), [this] {
            QTest::mouseClick(Control<QToolButton>(window, "cmdExit"), Qt::LeftButton);
        });
        QTimer::singleShot(10000, [] { QApplication::exit(3); }); // the end never came
        QCOMPARE(QApplication::exec(), 0);
    }
};

QTEST_MAIN(TstWayland)
#include "tst_wayland.moc"
