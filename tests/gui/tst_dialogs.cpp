// The two code dialogs through the real windows: their form, showing and hiding, the keys,
// the codes they refuse, the order of OK, a run that fails, and both dialogs open at once.
#include "CodingFixture.h"

#include "engine/Cp1252.h"
#include "testsupport/engine/SilentRunDisplay.h"

#include <QCursor>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>

using namespace tolvaran;
using namespace tolvaran::test;

namespace {

// Records, at the first thing a run shows, what the user would see of the program then.
class RunWitness : public SilentRunDisplay {
  public:
    QWidget* dialog = nullptr;
    bool called = false;
    bool dialogVisible = true;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    std::string storedCode;

    void showCaption(const std::string&) override { witness(); }
    void showPassCaption(const std::string&) override { witness(); }
    void showProgress(int) override { witness(); }

  private:
    void witness() {
        if (called)
            return;
        called = true;
        dialogVisible = dialog->isVisible();
        const QCursor* over = QApplication::overrideCursor();
        cursor = over != nullptr ? over->shape() : Qt::ArrowCursor;
        storedCode = frmMainWin->GetCode();
    }
};

} // namespace

class TstDialogs : public QObject, public CodingFixture {
    Q_OBJECT

    void directions() {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }

    // Chooses a source that exists and a target, and lets the command show the dialog.
    TfrmCodeIn* openDialog(bool encrypt) {
        if (!QFile::exists(path("quelle.bin")))
            WriteBytes(path("quelle.bin"), SampleBytes());
        setPaths(path("quelle.bin"), path("ziel.bin"));
        command(encrypt);
        return dialog(encrypt);
    }

  private Q_SLOTS:
    void init() { start(); }
    void cleanup() { stop(); }

    void form_data() { directions(); }
    void form() {
        QFETCH(bool, encrypt);
        TfrmCodeIn* d = dialog(encrypt);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->windowTitle(),
                 QString::fromUtf8(encrypt ? "Verschlüsselungs-Code:" : "Entschlüsselungs-Code:"));
        // A tool window with a title bar and nothing on it.
        const Qt::WindowFlags flags = d->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        for (const Qt::WindowType button :
             {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
              Qt::WindowMaximizeButtonHint})
            QVERIFY(!(flags & button));
        // 499 x 75 at 120 dpi, fixed; both dialogs laid out alike.
        QCOMPARE(d->size(), QSize(399, 60));
        QCOMPARE(d->minimumSize(), d->maximumSize());
        for (const char* name : {"txtcod", "BitBtn1", "BitBtn2"})
            QCOMPARE(d->findChild<QWidget*>(name)->geometry(),
                     dialog(!encrypt)->findChild<QWidget*>(name)->geometry());
        QCOMPARE(okButton(d)->text(), QStringLiteral("OK"));
        QVERIFY(okButton(d)->isDefault());
        QVERIFY(!(okButton(d)->focusPolicy() & Qt::TabFocus));
        QVERIFY(!okButton(d)->icon().isNull());
        QCOMPARE(stopButton(d)->text(), QStringLiteral("Stop"));
        QVERIFY(!stopButton(d)->icon().isNull());

        openDialog(encrypt);
        QVERIFY(d->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(d->frameGeometry().center(), screen.center());
        // Every typed character shows as an asterisk; the code is the characters themselves.
        type(d, "ab c");
        QCOMPARE(codeField(d)->displayText(), QStringLiteral("****"));
        QCOMPARE(codeField(d)->text(), QStringLiteral("ab c"));
        // Tab moves between the edit and Stop only.
        QTRY_COMPARE(QApplication::focusWidget(), codeField(d));
        QTest::keyClick(codeField(d), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), stopButton(d));
        QTest::keyClick(stopButton(d), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), codeField(d));
    }

    void showing_data() { directions(); }
    void showing() {
        QFETCH(bool, encrypt);
        TfrmCodeIn* d = openDialog(encrypt);
        type(d, "verworfen");
        QTest::mouseClick(stopButton(d), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(window->GetCode(), std::string());
        QVERIFY(!QFile::exists(path("ziel.bin")));

        // Shown again from hidden: empty. Clicked again while showing: the text stays.
        openDialog(encrypt);
        QVERIFY(d->isVisible());
        QVERIFY(codeField(d)->text().isEmpty());
        type(d, "halb");
        openDialog(encrypt);
        QVERIFY(d->isVisible());
        QCOMPARE(codeField(d)->text(), QStringLiteral("halb"));

        // A dialog left minimised while hidden comes up where the user sees it.
        QTest::mouseClick(stopButton(d), Qt::LeftButton);
        d->setWindowState(Qt::WindowMinimized);
        openDialog(encrypt);
        QVERIFY(d->isVisible());
        QVERIFY(!(d->windowState() & Qt::WindowMinimized));
    }

    void keys_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("runs");
        for (const bool encrypt : {true, false}) {
            const QString d = encrypt ? "encrypt: " : "decrypt: ";
            QTest::newRow(qPrintable(d + "Enter in the edit")) << encrypt << "enter" << true;
            QTest::newRow(qPrintable(d + "Escape in the edit")) << encrypt << "escape" << false;
            QTest::newRow(qPrintable(d + "Enter on Stop")) << encrypt << "enter on stop" << false;
            QTest::newRow(qPrintable(d + "window closed")) << encrypt << "close" << false;
        }
    }
    void keys() {
        QFETCH(bool, encrypt);
        QFETCH(QString, how);
        QFETCH(bool, runs);
        window->SetCode("alt");
        QPointer<TfrmCodeIn> d = openDialog(encrypt);
        type(d, "neu");
        if (how == "enter") {
            QTest::keyClick(codeField(d), Qt::Key_Return);
        } else if (how == "escape") {
            QTest::keyClick(codeField(d), Qt::Key_Escape);
        } else if (how == "enter on stop") {
            stopButton(d)->setFocus();
            QTest::keyClick(stopButton(d), Qt::Key_Return);
        } else {
            QVERIFY(d->close());
        }
        QVERIFY(d != nullptr); // never destroyed: it lives until the program ends
        QVERIFY(!d->isVisible());
        QCOMPARE(window->GetCode(), runs ? std::string("neu") : std::string("alt"));
        QCOMPARE(QFile::exists(path("ziel.bin")), runs);
    }

    void refused_codes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("told");
        QTest::newRow("empty") << ""
                               << "Bitte geben Sie einen Code ein.";
        QTest::newRow("Greek letter") << QString::fromUtf8("Ωmega") << "Windows-1252";
        QTest::newRow("CJK") << QString::fromUtf8("日本") << "Windows-1252";
        QTest::newRow("longer than the companion takes") << QString(65536, 'x') << "65535";
        QTest::newRow("65536 umlauts") << QString(65536, QChar(0xE4)) << "65535";
        QTest::newRow("65536 euro signs") << QString(65536, QChar(0x20AC)) << "65535";
    }
    void refused_codes() {
        QFETCH(QString, typed);
        QFETCH(QString, told);
        window->SetCode("alt");
        TfrmCodeIn* d = openDialog(true);
        if (typed.size() > 100)
            codeField(d)->insert(typed); // pasted
        else
            type(d, typed);
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::keyClick(codeField(d), Qt::Key_Return);
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QCOMPARE(boxes.seen.front().title, QStringLiteral("Tolvaran 3.0d"));
        QCOMPARE(boxes.seen.front().icon, QMessageBox::NoIcon);
        QVERIFY2(boxes.seen.front().text.contains(told), qPrintable(boxes.seen.front().text));
        QVERIFY(boxes.seen.front().text.contains(QStringLiteral("\r\r"))); // lines kept as data
        // Nothing taken: the dialog stays open with the text, the stored code is unchanged.
        QVERIFY(d->isVisible());
        QCOMPARE(codeField(d)->text(), typed);
        QCOMPARE(window->GetCode(), std::string("alt"));
        QVERIFY(!QFile::exists(path("ziel.bin")));
    }

    // After a Stop by the keyboard, the next showing starts as the first: Enter in the edit
    // is OK again.
    void enter_after_stop_data() { directions(); }
    void enter_after_stop() {
        QFETCH(bool, encrypt);
        TfrmCodeIn* d = openDialog(encrypt);
        type(d, "verworfen");
        QTRY_COMPARE(QApplication::focusWidget(), codeField(d));
        QTest::keyClick(codeField(d), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), stopButton(d));
        QVERIFY(stopButton(d)->isDefault()); // Enter on Stop means Stop
        QTest::keyClick(stopButton(d), Qt::Key_Return);
        QVERIFY(!d->isVisible());

        openDialog(encrypt);
        QCOMPARE(d->focusWidget(), codeField(d));
        QVERIFY(okButton(d)->isDefault() && !stopButton(d)->isDefault());
        type(d, "neu");
        QTest::keyClick(codeField(d), Qt::Key_Return);
        QVERIFY(!d->isVisible());
        QCOMPARE(window->GetCode(), std::string("neu"));
        QVERIFY(QFile::exists(path("ziel.bin")));
    }

    // A pasted code longer than an edit takes by default is taken whole, up to the longest
    // code: 65535 characters of Windows-1252, however many bytes they take in UTF-8. The
    // companion takes the same code and decodes what the window coded with it.
    void long_code() {
        const QByteArray plain = SampleBytes(3000);
        WriteBytes(path("quelle.bin"), plain);
        TfrmCodeIn* d = openDialog(true);
        const QString letters = QString::fromUtf8("ä€ß”a");
        QString typed(65535, 'a');
        for (qsizetype i = 0; i < typed.size(); ++i)
            typed[i] = letters[i % letters.size()];
        codeField(d)->insert(typed);
        QCOMPARE(codeField(d)->text().size(), typed.size());
        QTest::keyClick(codeField(d), Qt::Key_Return);
        QVERIFY(!d->isVisible());
        const std::string code = Utf8ToCp1252(typed.toStdString()).value_or("");
        QCOMPARE(code.size(), std::size_t(65535));
        QCOMPARE(window->GetCode(), code);
        QCOMPARE(ReadBytes(path("ziel.bin")), Coded(plain, code, 1, true));

        // The code as a code file holds it: UTF-8 with a byte-order mark and CR LF.
        WriteBytes(path("code.txt"), QByteArray("\xEF\xBB\xBF") + typed.toUtf8() + "\r\n");
        QProcess companion;
        companion.start(
            QStringLiteral(TOLVARAN_CLI),
            {"decrypt", "-q", "--code-file", path("code.txt"), path("ziel.bin"), path("back.bin")});
        QVERIFY(companion.waitForFinished(60000));
        QCOMPARE(companion.exitCode(), 0);
        QCOMPARE(ReadBytes(path("back.bin")), plain);
    }

    // OK takes the text exactly as typed (Windows-1252 bytes, blanks kept), hides the dialog
    // and stores the code before the run, shows the wait cursor during it, and then selects
    // the target, with the depth of the moment.
    void ok_order_data() { directions(); }
    void ok_order() {
        QFETCH(bool, encrypt);
        const QByteArray plain = SampleBytes(4000);
        WriteBytes(path("quelle.bin"), plain);
        TfrmCodeIn* d = openDialog(encrypt);
        Control<QSpinBox>(window, "spedCryptDepth")
            ->setValue(3); // changed while the dialog is open
        type(d, QString::fromUtf8(" Grüße € "));
        RunWitness witness;
        witness.dialog = d;
        RunDisplay* before = CurrentRunDisplay();
        SetRunDisplay(&witness);
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        SetRunDisplay(before);

        const std::string code = " Gr\xFC\xDF"
                                 "e \x80 ";
        QVERIFY(witness.called);
        QVERIFY(!witness.dialogVisible);
        QCOMPARE(witness.cursor, Qt::WaitCursor);
        QCOMPARE(witness.storedCode, code);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(ReadBytes(path("ziel.bin")), Coded(plain, code, 3, encrypt));
        QVERIFY(Control<QRadioButton>(window, "chkShowTarget")->isChecked());
    }

    // A run that fails: the error report comes, the code stays stored, the dialog hidden,
    // nothing is selected or refreshed, and the cursor is the normal one again.
    void failed_run_data() { directions(); }
    void failed_run() {
        QFETCH(bool, encrypt);
        Control<QPlainTextEdit>(window, "txtMain")->setPlainText("vorher");
        TfrmCodeIn* d = openDialog(encrypt);
        QVERIFY(QFile::remove(path("quelle.bin")));
        type(d, "geheim");
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QCOMPARE(boxes.seen.front().icon, QMessageBox::Critical);
        QCOMPARE(window->GetCode(), std::string("geheim"));
        QVERIFY(!d->isVisible());
        QVERIFY(!Control<QRadioButton>(window, "chkShowTarget")->isChecked());
        QCOMPARE(Control<QPlainTextEdit>(window, "txtMain")->toPlainText(),
                 QStringLiteral("vorher"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // While the dialog waits for the code, a file or link is put under the source's or the
    // target's name (another user of a shared folder): the run refuses, nothing is written
    // through the new name, and no target is made.
    void swapped_while_typing_data() {
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<bool>("targetExisted");
        QTest::newRow("source") << "quelle.bin" << true;
        QTest::newRow("target") << "ziel.bin" << true;
        QTest::newRow("new target") << "ziel.bin" << false;
    }
    void swapped_while_typing() {
        QFETCH(QString, swapped);
        QFETCH(bool, targetExisted);
        WriteBytes(path("notizen.txt"), "meine Notizen");
        if (targetExisted)
            WriteBytes(path("ziel.bin"), "altes Ziel");
        TfrmCodeIn* d = openDialog(true);
        if (QFile::exists(path(swapped)))
            QVERIFY(QFile::rename(path(swapped), path("alt")));
        QVERIFY(QFile::link(path("notizen.txt"), path(swapped)));
        type(d, "geheim");
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QCOMPARE(boxes.seen.front().icon, QMessageBox::Critical);
        QVERIFY2(boxes.seen.front().text.contains(QStringLiteral("ausgetauscht")),
                 qPrintable(boxes.seen.front().text));
        QCOMPARE(ReadBytes(path("notizen.txt")), QByteArray("meine Notizen"));
        if (targetExisted && swapped != "ziel.bin")
            QCOMPARE(ReadBytes(path("ziel.bin")), QByteArray("altes Ziel"));

        // The next command checks the files as they are now, and the run goes through.
        QVERIFY(QFile::remove(path(swapped)));
        QVERIFY(QFile::rename(path("alt"), path(swapped)) || !targetExisted);
        d = openDialog(true);
        type(d, "geheim");
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QVERIFY(QFileInfo(path("ziel.bin")).size() > 0);
        QCOMPARE(ReadBytes(path("notizen.txt")), QByteArray("meine Notizen"));
    }

    // Both dialogs open, each with its own code; each OK codes the paths of its moment in its
    // own direction and stores its own code.
    void both_open() {
        const QByteArray plain = SampleBytes(2000);
        WriteBytes(path("klar.bin"), plain);
        WriteBytes(path("alt.tlv"), Coded(plain, "zwei", 1, true));

        setPaths(path("klar.bin"), path("neu.tlv"));
        command(true);
        type(dialog(true), "eins");
        setPaths(path("alt.tlv"), path("alt.bin"));
        command(false);
        type(dialog(false), "zwei");
        QVERIFY(dialog(true)->isVisible() && dialog(false)->isVisible());

        setPaths(path("klar.bin"), path("neu.tlv"));
        QTest::mouseClick(okButton(dialog(true)), Qt::LeftButton);
        QCOMPARE(ReadBytes(path("neu.tlv")), Coded(plain, "eins", 1, true));
        QCOMPARE(window->GetCode(), std::string("eins"));
        QVERIFY(dialog(false)->isVisible());
        QCOMPARE(codeField(dialog(false))->text(), QStringLiteral("zwei"));

        setPaths(path("alt.tlv"), path("alt.bin"));
        QTest::mouseClick(okButton(dialog(false)), Qt::LeftButton);
        QCOMPARE(ReadBytes(path("alt.bin")), plain);
        QCOMPARE(window->GetCode(), std::string("zwei"));
    }
};

QTEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
