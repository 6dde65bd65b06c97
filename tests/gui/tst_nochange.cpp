// The window refuses a code and depth that would change no byte: its error report says why,
// neither file is touched, and the dialog stays open with the code; one step off, the run goes
// through.
#include "CodingFixture.h"

using namespace tolvaran;
using namespace tolvaran::test;

class TstNoChange : public QObject, public CodingFixture {
    Q_OBJECT

  private Q_SLOTS:
    void init() { start(); }
    void cleanup() { stop(); }

    void refused_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refused");
        QTest::newRow("256, any code") << true << 256 << QStringLiteral("geheim") << true;
        QTest::newRow("í at 2, decrypt") << false << 2 << QStringLiteral("í") << true;
        QTest::newRow("0000 at 4") << true << 4 << QStringLiteral("0000") << true;
        QTest::newRow("€ at 16") << true << 16 << QStringLiteral("€") << true;
        QTest::newRow("255 runs") << true << 255 << QStringLiteral("geheim") << false;
        QTest::newRow("0001 at 4 runs") << true << 4 << QStringLiteral("0001") << false;
        QTest::newRow("€ at 8 runs") << false << 8 << QStringLiteral("€") << false;
    }
    void refused() {
        QFETCH(bool, encrypt);
        QFETCH(int, depth);
        QFETCH(QString, code);
        QFETCH(bool, refused);
        const QByteArray plain = SampleBytes();
        WriteBytes(path("quelle.bin"), plain);
        setPaths(path("quelle.bin"), path("ziel.bin"));
        control<QSpinBox>(window, "spedCryptDepth")->setValue(depth);
        command(encrypt);
        TfrmCodeIn* d = dialog(encrypt);
        QVERIFY(d->isVisible());
        type(d, code);
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QCOMPARE(ReadBytes(path("quelle.bin")), plain);
        if (!refused) {
            QCOMPARE(boxes.seen.size(), std::size_t(0));
            QVERIFY(ReadBytes(path("ziel.bin")) != plain);
            QCOMPARE(ReadBytes(path("ziel.bin")).size(), plain.size());
            return;
        }
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QCOMPARE(boxes.seen.front().icon, QMessageBox::Critical);
        QVERIFY2(boxes.seen.front().text.contains(QStringLiteral("Die Tiefe wirkt modulo 256")),
                 qPrintable(boxes.seen.front().text));
        QVERIFY(boxes.seen.front().text.endsWith(QStringLiteral("wählen.")) ||
                boxes.seen.front().text.endsWith(QStringLiteral("Entschlüsselung.")));
        QVERIFY(!QFile::exists(path("ziel.bin")));
        // Refused before the dialog hides: it stays open with the code as typed, nothing is
        // stored, and another depth in the main window lets the same OK go through.
        QVERIFY(d->isVisible());
        QCOMPARE(codeField(d)->text(), code);
        QCOMPARE(window->GetCode(), std::string());
        control<QSpinBox>(window, "spedCryptDepth")->setValue(1);
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QVERIFY(!d->isVisible());
        QVERIFY(!window->GetCode().empty());
        QCOMPARE(ReadBytes(path("ziel.bin")).size(), plain.size());
        QVERIFY(ReadBytes(path("ziel.bin")) != plain);
    }
};

QTEST_MAIN(TstNoChange)
#include "tst_nochange.moc"
