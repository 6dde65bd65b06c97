// The window refuses an encryption that would leave a byte of the source as it was: its warning
// names nearby depths first, then says how many bytes would stay unencrypted; neither file is
// touched, and the dialog stays open with the code; at a depth it names, the run goes through.
// Decryption, an empty file and a code whose cancelling characters do not reach the file are never
// refused.
#include "CodingFixture.h"
#include "engine/Cp1252.h"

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
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("says"); // empty: the run goes through
        const QByteArray letter("Sehr geehrte Damen und Herren");
        QTest::newRow("256, any code") << true << 256 << QStringLiteral("geheim") << letter
                                       << QStringLiteral("blieben 29 Bytes unverschlüsselt");
        QTest::newRow("Hund1 at 128, four in five")
            << true << 128 << QStringLiteral("Hund1") << letter
            << QStringLiteral("blieben 24 Bytes unverschlüsselt");
        QTest::newRow("0A at 4, one byte") << true << 4 << QStringLiteral("0A") << QByteArray("x")
                                           << QStringLiteral("bliebe 1 Byte unverschlüsselt");
        QTest::newRow("€ at 16") << true << 16 << QStringLiteral("€") << SampleBytes()
                                 << QStringLiteral("blieben 1.000 Bytes");
        QTest::newRow("A0 at 4, one byte runs")
            << true << 4 << QStringLiteral("A0") << QByteArray("x") << QString();
        QTest::newRow("empty file at 256 runs")
            << true << 256 << QStringLiteral("geheim") << QByteArray() << QString();
        QTest::newRow("í at 2, decrypt runs")
            << false << 2 << QStringLiteral("í") << SampleBytes() << QString();
        QTest::newRow("Hund1 at 128, decrypt runs")
            << false << 128 << QStringLiteral("Hund1") << letter << QString();
        QTest::newRow("255 runs") << true << 255 << QStringLiteral("geheim") << letter << QString();
    }
    void refused() {
        QFETCH(bool, encrypt);
        QFETCH(int, depth);
        QFETCH(QString, code);
        QFETCH(QByteArray, plain);
        QFETCH(QString, says);
        WriteBytes(path("quelle.bin"), plain);
        setPaths(path("quelle.bin"), path("ziel.bin"));
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(depth);
        command(encrypt);
        TfrmCodeIn* d = dialog(encrypt);
        QVERIFY(d->isVisible());
        type(d, code);
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QCOMPARE(ReadBytes(path("quelle.bin")), plain);
        const std::string bytes = *Utf8ToCp1252(code.toStdString());
        if (says.isEmpty()) {
            QCOMPARE(boxes.seen.size(), std::size_t(0));
            QVERIFY(!d->isVisible());
            QCOMPARE(ReadBytes(path("ziel.bin")), Coded(plain, bytes, depth, encrypt));
            return;
        }
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        const QString text = boxes.seen.front().text;
        // A choice to change, not a failure: a warning that names the depths to pick first.
        QCOMPARE(boxes.seen.front().icon, QMessageBox::Warning);
        QVERIFY2(text.startsWith(QStringLiteral("Bitte Schlüssel-Tiefe ")), qPrintable(text));
        QVERIFY2(text.contains(says), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("nichts.")), qPrintable(text));
        QVERIFY(!QFile::exists(path("ziel.bin")));
        // Refused before the dialog hides: it stays open with the code as typed, nothing is
        // stored, and the higher depth the box names lets the same OK go through.
        QVERIFY(d->isVisible());
        QCOMPARE(codeField(d)->text(), code);
        QCOMPARE(window->GetCode(), std::string());
        const QString named = QStringLiteral(" oder %1 wählen").arg(depth + 1);
        QVERIFY2(text.contains(named), qPrintable(text));
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(depth + 1);
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QVERIFY(!d->isVisible());
        QVERIFY(!window->GetCode().empty());
        const QByteArray coded = ReadBytes(path("ziel.bin"));
        QCOMPARE(coded, Coded(plain, bytes, depth + 1, true));
        for (qsizetype j = 0; j < plain.size(); ++j)
            QVERIFY2(coded[j] != plain[j], qPrintable(QStringLiteral("byte %1").arg(j)));
    }

    // With " Codes behalten" the command runs at once with the kept code: the run refuses
    // then, in the same box, before the target is made.
    void kept_code_is_refused_by_the_run() {
        const QByteArray letter("Sehr geehrte Damen und Herren");
        WriteBytes(path("quelle.txt"), letter);
        setPaths(path("quelle.txt"), path("ziel.txt"));
        Control<QCheckBox>(window, "chkCodeAgain")->setChecked(true);
        command(true);
        type(dialog(true), QStringLiteral("Hund1"));
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::mouseClick(okButton(dialog(true)), Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), std::size_t(0));
        QVERIFY(QFile::remove(path("ziel.txt")));

        Control<QSpinBox>(window, "spedCryptDepth")->setValue(128);
        command(true);
        QVERIFY(!dialog(true)->isVisible());
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QCOMPARE(boxes.seen.front().icon, QMessageBox::Warning);
        QVERIFY2(boxes.seen.front().text.contains(QStringLiteral("blieben 24 Bytes")),
                 qPrintable(boxes.seen.front().text));
        QVERIFY(!QFile::exists(path("ziel.txt")));
        QCOMPARE(ReadBytes(path("quelle.txt")), letter);
    }
};

QTEST_MAIN(TstNoChange)
#include "tst_nochange.moc"
