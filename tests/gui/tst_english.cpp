// The window under English: everything a user sees or hears of the main window, both code
// dialogs, the file dialog and the messages and questions of the commands (texts, titles,
// buttons, tooltips, screen-reader names and descriptions) holds no German word.
#include "CodingFixture.h"
#include "engine/Translate.h"
#include "tests/support/GermanWords.h"
#include "widgets/ErrorReport.h"
#include "widgets/GettextTranslator.h"

#include <QAbstractButton>
#include <QGroupBox>

using namespace tolvaran;
using namespace tolvaran::test;

namespace {

// Each visible text of `root` and of its visible children that holds German, with where it is.
QStringList GermanShownBy(const QWidget* root) {
    // Gathers the findings instead of stopping at the first, so one run names every widget that
    // needs a translation.
    QStringList found;
    QList<const QWidget*> widgets{root};
    // findChildren goes down through all levels. isVisibleTo asks whether a child would show if
    // root were shown, so the check also works on a root that is not on screen and passes over
    // parts hidden in themselves.
    for (const QWidget* child : root->findChildren<QWidget*>())
        if (child->isVisibleTo(root))
            widgets.append(child);
    for (const QWidget* widget : widgets) {
        // These texts exist on every widget, also those heard only through a screen reader. The
        // casts below add what belongs to one kind of widget; the content of an editor is not
        // looked at.
        QStringList texts{widget->windowTitle(), widget->toolTip(), widget->accessibleName(),
                          widget->accessibleDescription(), widget->statusTip()};
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << button->text();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            texts << group->title();
        if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
            texts << edit->placeholderText();
        for (const QString& text : texts) {
            // GermanIn gives the German words it finds; the first one is enough to explain the
            // finding.
            const std::vector<std::string> german = GermanIn(text.toStdString());
            if (!german.empty())
                found << widget->objectName() + ": \"" + text + "\" (" +
                             QString::fromStdString(german.front()) + ")";
        }
    }
    return found;
}

// The same check for a message box that is already closed: it works on the title, text and buttons
// recorded while the box was open.
QStringList GermanShownBy(const SeenBox& box) {
    QStringList found;
    for (const QString& text : QStringList{box.title, box.text} + box.buttons)
        if (!GermanIn(text.toStdString()).empty())
            found << text;
    return found;
}

} // namespace

// Fails with every German text that `shown` holds.
#define VERIFY_NO_GERMAN(shown)                                                                    \
    do {                                                                                           \
        const QStringList german = GermanShownBy(shown);                                           \
        QVERIFY2(german.isEmpty(), qPrintable(german.join("; ")));                                 \
    } while (false)

// The language is chosen once, before init() starts the program for the first test; init() and
// cleanup() then run around each test and each data row.
class TstEnglish : public QObject, public CodingFixture {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        // LC_ALL outranks LC_MESSAGES, and that outranks LANG. One of them left over from the
        // tester's own session could decide the language in place of the values set below.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            qunsetenv(name);
        qputenv("LANGUAGE", "en");
        qputenv("LANG", "C.UTF-8");
        ChooseLanguage(TOLVARAN_LOCALE_DIR);
        // Without the English catalogue the other tests would fail for a reason hard to see, so
        // the run ends here if it was not found.
        QCOMPARE(CatalogLanguage(), std::string("en"));
        InstallTranslations(*qApp);
    }
    void init() { start(); }
    void cleanup() { stop(); }

    void main_window() {
        VERIFY_NO_GERMAN(window.get());
        // With files chosen, the labels and the editor's names tell them.
        WriteBytes(path("source.txt"), "plain text");
        // File names can appear in the labels, which are checked too, so the names chosen here are
        // English.
        setPaths(path("source.txt"), path("target.txt"));
        window->RefreshDisplay();
        Control<QRadioButton>(window, "chkShowSource")->click();
        QCOMPARE(Control<QPlainTextEdit>(window, "txtMain")->accessibleName(),
                 QString("Editor: source.txt"));
        // Checked a second time because choosing files and showing the source has changed labels
        // and names since the first check.
        VERIFY_NO_GERMAN(window.get());
    }

    void code_dialogs_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }
    void code_dialogs() {
        QFETCH(bool, encrypt);
        WriteBytes(path("source.bin"), SampleBytes());
        setPaths(path("source.bin"), path("target.bin"));
        command(encrypt);
        TfrmCodeIn* d = dialog(encrypt);
        // Waits until the dialog is really on screen before its texts are read and its buttons
        // clicked.
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QCOMPARE(d->windowTitle(),
                 encrypt ? QString("Encryption code:") : QString("Decryption code:"));
        VERIFY_NO_GERMAN(d);

        // OK without a code: the refusal, in English.
        auto box = AnswerNextBox("OK");
        // The answer is arranged before the click: a modal box would hold the click until someone
        // closes it.
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QVERIFY(WaitSeen(box));
        QCOMPARE(box->text,
                 QString("Please enter a code.\r\rWithout a code no file can be coded."));
        VERIFY_NO_GERMAN(*box);
        // The refusal leaves the dialog open, so it takes Stop to close it.
        QTest::mouseClick(stopButton(d), Qt::LeftButton);
        QVERIFY(!d->isVisible());
    }

    // The commands' refusals and their one question, and the last-stop error report.
    void messages_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("start"); // how the English text begins
        // Empty names stay empty paths, which is the state before any file is chosen.
        QTest::newRow("no files") << ""
                                  << ""
                                  << "OK"
                                  << "You must first choose";
        QTest::newRow("source missing") << "missing.bin"
                                        << "target.bin"
                                        << "OK"
                                        << "The source file does not exist";
        QTest::newRow("not a regular file") << "."
                                            << "target.bin"
                                            << "OK"
                                            << "The source file is not a regular file";
        // This is the one question among the rows. "No" declines it, so the source must stay as it
        // was, just as after the refusals.
        QTest::newRow("same file") << "source.bin"
                                   << "source.bin"
                                   << "No"
                                   << "Source and target file are the same";
    }
    void messages() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, press);
        QFETCH(QString, start);
        WriteBytes(path("source.bin"), SampleBytes());
        // Turns a name of the table into a path: "" stays "", "." becomes the test folder itself,
        // which exists but is no regular file, and "source.bin" becomes that file inside the
        // folder.
        const auto inFolder = [this](const QString& name) {
            return name.isEmpty() ? name : name == "." ? folder->path() : path(name);
        };
        setPaths(inFolder(source), inFolder(target));
        auto box = AnswerNextBox(press);
        command(true);
        QVERIFY(WaitSeen(box));
        // Only the beginning is compared, to tell that the right message came; the check for
        // German below covers the whole text.
        QVERIFY2(box->text.startsWith(start), qPrintable(box->text));
        // A button's text may mark its shortcut key with an ampersand, as in "&No", so that sign
        // is removed before the comparison.
        QCOMPARE(box->pressed.remove('&'), press);
        VERIFY_NO_GERMAN(*box);
        QCOMPARE(ReadBytes(path("source.bin")), SampleBytes()); // nothing was coded
    }

    // The refusal of an encryption that would leave bytes as they were: a warning that names
    // the depths first, in English with its commas.
    void clear_bytes_warning() {
        WriteBytes(path("letter.txt"), "Sehr geehrte Damen und Herren");
        setPaths(path("letter.txt"), path("out.bin"));
        // The depth the message is about. The two it recommends, 127 and 129, are its neighbours.
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(128);
        command(true);
        TfrmCodeIn* d = dialog(true);
        type(d, QStringLiteral("Hund1"));
        auto box = AnswerNextBox("OK");
        QTest::mouseClick(okButton(d), Qt::LeftButton);
        QVERIFY(WaitSeen(box));
        QCOMPARE(box->icon, QMessageBox::Warning);
        // The 24 agrees with the five characters of "Hund1" taken in turn over the 29 bytes of the
        // letter: the fifth character meets 5 bytes, the other four meet 24.
        QCOMPARE(box->text, QString("Please choose key depth 127 or 129, or another code. With "
                                    "this code and this key depth, 24 bytes would stay "
                                    "unencrypted: at this depth, 4 characters of the code "
                                    "change nothing."));
        VERIFY_NO_GERMAN(*box);
        // The refusal must come before the target is created, so not even an empty file may be
        // there.
        QVERIFY(!QFile::exists(path("out.bin")));
    }

    void error_report() {
        auto box = AnswerNextBox("OK");
        // Called while no exception is being handled, so there is no message to pass on and the
        // general text appears.
        ShowErrorReport();
        // There is no waiting here, unlike in the tests above: the box must have been shown and
        // answered by the time the call returns.
        QVERIFY(box->seen);
        QCOMPARE(box->text, QString("Unknown error."));
        VERIFY_NO_GERMAN(*box);
    }

    // Qt's own file dialog: its buttons, captions and columns in Qt's English.
    void file_dialog() {
        auto* dialog = Control<QFileDialog>(window, "dlgOpen");
        dialog->setDirectory(folder->path());
        // Shown with show() and not exec(), which would not return before the dialog is closed.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The blank at the start belongs to the title.
        QCOMPARE(dialog->windowTitle(), QString(" Choose the source file"));
        VERIFY_NO_GERMAN(dialog);
        dialog->reject();
    }
};

QTEST_MAIN(TstEnglish)
#include "tst_english.moc"
