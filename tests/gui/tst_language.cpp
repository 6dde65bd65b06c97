// The window in the locale's language: under English the forms' captions and tooltips, the
// information box and Qt's own buttons are English, without a German word; under C, POSIX or
// a language without a catalog every one of them is today's German. Each row chooses anew in
// this process, as a program does once at its start.
#include "engine/Translate.h"
#include "mainwindow/TfrmMainWin.h"
#include "support/ModalBox.h"
#include "tests/support/GermanWords.h"
#include "testsupport/widgets/Controls.h"
#include "widgets/GettextTranslator.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QtTest/QtTest>

using namespace tolvaran;
using tolvaran::test::AnswerNextBox;
using tolvaran::test::Control;

namespace {

struct FormText {
    QString context; // the form's class, as uic names it to Qt
    QString text;
};

// Every translatable text of the form descriptions, as uic hands them to Qt.
QList<FormText> FormTexts() {
    QList<FormText> texts;
    for (const char* form : {"TfrmMainWin.ui", "frmNo.ui"}) {
        QFile file(QStringLiteral(TOLVARAN_SOURCE_DIR "/resources/") + QLatin1String(form));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", form);
        QXmlStreamReader xml(&file);
        QString context;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("class") && context.isEmpty()) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("string")) {
                const bool translatable = xml.attributes().value("notr") != QLatin1String("true");
                const QString text = xml.readElementText();
                if (translatable && !text.isEmpty())
                    texts.append({context, text});
            }
        }
    }
    return texts;
}

QString Joined(const std::vector<std::string>& words) {
    QStringList list;
    for (const std::string& word : words)
        list << QString::fromStdString(word);
    return list.join(QLatin1Char(' '));
}

} // namespace

class TstLanguage : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void window_speaks_the_locale_language_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<bool>("english");
        QTest::newRow("LANG=C") << QByteArray() << QByteArray("C") << false;
        QTest::newRow("LANGUAGE=en, LANG=C.UTF-8")
            << QByteArray("en") << QByteArray("C.UTF-8") << true;
        QTest::newRow("LANGUAGE=en, LANG=POSIX")
            << QByteArray("en") << QByteArray("POSIX") << false;
        QTest::newRow("LANG=en_US.UTF-8, not installed")
            << QByteArray() << QByteArray("en_US.UTF-8") << true;
        QTest::newRow("LANG=de_DE.UTF-8") << QByteArray() << QByteArray("de_DE.UTF-8") << false;
    }

    void window_speaks_the_locale_language() {
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, lang);
        QFETCH(bool, english);
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            qunsetenv(name);
        if (!language.isEmpty())
            qputenv("LANGUAGE", language);
        qputenv("LANG", lang);
        ChooseLanguage(TOLVARAN_LOCALE_DIR);
        qDeleteAll(qApp->findChildren<QTranslator*>()); // the row before's
        InstallTranslations(*qApp);

        // Every text of the forms.
        const QList<FormText> texts = FormTexts();
        QVERIFY(texts.size() > 30);
        for (const FormText& form : texts) {
            const QString shown = QCoreApplication::translate(form.context.toUtf8().constData(),
                                                              form.text.toUtf8().constData());
            if (english)
                QVERIFY2(test::GermanIn(shown.toStdString()).empty(),
                         qPrintable(form.text + " -> " + shown + ": " +
                                    Joined(test::GermanIn(shown.toStdString()))));
            else
                QCOMPARE(shown, form.text);
        }

        // The window made by uic's setupUi shows them.
        TfrmMainWin window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto* crypt = Control<QToolButton>(&window, "cmdCrypt");
        QCOMPARE(crypt->text(), english ? QString("&encrypt") : QString("&verschlüsseln"));
        QCOMPARE(crypt->toolTip(),
                 english ? QString("Start encrypting") : QString("Verschlüsselung beginnen"));
        QCOMPARE(Control<QCheckBox>(&window, "chkCodeAgain")->text(),
                 english ? QString(" keep &codes") : QString(" &Codes behalten"));

        // The information box, line for line, and its truth about the installed guide.
        auto box = AnswerNextBox("OK");
        QTest::mouseClick(Control<QToolButton>(&window, "cmdInfo"), Qt::LeftButton);
        QVERIFY(box->seen);
        const QStringList lines = box->text.split('\r');
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines[0], QString(" Tolvaran 3.0d"));
        if (english) {
            for (const QString& line : lines)
                QVERIFY2(test::GermanIn(line.toStdString()).empty(), qPrintable(line));
            QCOMPARE(lines[2], QString("Information in Tolvaran.TXT (in German)"));
            QVERIFY(lines[10].startsWith("Author: see README.md in /") &&
                    lines[10].endsWith("/share/doc/tolvaran"));
            QVERIFY(lines[11].startsWith("Support: see README.md in /") &&
                    lines[11].endsWith("/share/doc/tolvaran"));
            QCOMPARE(lines[13], QString("German version: LANGUAGE=de tolvaran"));
        } else {
            QCOMPARE(lines[2], QString("Infos in Tolvaran.TXT"));
            QCOMPARE(lines[4], QString("Copyright: Projekt Tolvaran, Neuauflage für Linux"));
            QCOMPARE(lines[8],
                     QString("E-Mail: keine; Hinweise zu Kontakt und Fehlern in README.md"));
            QVERIFY(lines[10].startsWith("Autor: siehe README.md in /"));
            QCOMPARE(lines[13], QString("English Version available"));
        }

        // Qt's own texts: its English, or its German as the program always had.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'),
                 english ? QString("Cancel") : QString("Abbrechen"));
    }
};

QTEST_MAIN(TstLanguage)
#include "tst_language.moc"
