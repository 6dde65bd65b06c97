// The encrypt and decrypt commands through the real window: every outcome of their checks,
// the overwrite question, the reuse of a kept code, and round trips that restore a file.
#include "CodingFixture.h"
#include "SystemCallSeam.h"
#include "engine/Fd.h"
#include "engine/FileRoutines.h"
#include "testsupport/engine/SilentRunDisplay.h"

#include <QCloseEvent>
#include <QDir>
#include <QSignalSpy>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvaran;
using namespace tolvaran::test;

namespace {

// Fails the removal of every name that ends in `suffix`, as a folder that keeps it would.
class KeepNamesEndingIn : public enginetest::FileCallObserver {
  public:
    explicit KeepNamesEndingIn(std::string suffix) : m_suffix(std::move(suffix)) {
        enginetest::SetFileCallObserver(this);
    }
    ~KeepNamesEndingIn() override { enginetest::SetFileCallObserver(nullptr); }
    KeepNamesEndingIn(const KeepNamesEndingIn&) = delete;
    KeepNamesEndingIn& operator=(const KeepNamesEndingIn&) = delete;

    long unlink(int, const char* name, const Call& real) override {
        const std::string_view n(name);
        if (n.size() >= m_suffix.size() && n.substr(n.size() - m_suffix.size()) == m_suffix) {
            errno = EBUSY;
            return -1;
        }
        return real();
    }
    long write(int, std::size_t, std::int64_t, const Call& real) override { return real(); }
    long truncate(int, std::int64_t, const Call& real) override { return real(); }
    long flush(Flush, int, const Call& real) override { return real(); }
    long create(int, const char*, int, const Call& real) override { return real(); }
    long link(int, const char*, const Call& real) override { return real(); }
    long rename(int, const char*, int, const char*, const Call& real) override { return real(); }

  private:
    std::string m_suffix;
};

enum class Outcome {
    ChooseFiles,
    SourceMissing,
    SourceNoFile,
    SourceInUse,
    AccessDenied,
    Nothing,
    Dialog,
    DirectRun
};

const QString kChooseFiles =
    QString::fromUtf8("Sie müssen zunächst eine Quell- und eine Ziel-Datei wählen!");
const QString kSourceMissing = QStringLiteral("Quell-Datei existiert nicht!");
// No record of ours proves a run: the lock is another program's.
const QString kSourceInUse =
    QString::fromUtf8("Quell-Datei wird von einem anderen Programm benutzt!\r\r"
                      "I/O-Fehler 32: Bitte warten Sie, bis es die Datei freigibt.");
const QString kSourceNoFile =
    QString::fromUtf8("Quell-Datei ist keine gewöhnliche Datei!\r\r"
                      "Ordner, Geräte, Pipes und Sockets können nicht kodiert werden.");
// The question's text: its lines separated by carriage returns, 116 characters in all.
const QString kQuestion = QString::fromUtf8("Quell- und Ziel-Datei sind identisch, obwohl\r"
                                            "Sie nicht die \"synchron\"-Option gewählt haben!\r"
                                            "\r"
                                            "Trotzdem überschreiben?");
const std::string kKeptCode = "Kennwort";

void Answer(QMessageBox* box, const QString& how) {
    if (how == "Escape")
        QTest::keyClick(box, Qt::Key_Escape);
    else if (how == "Schliessen")
        box->close();
    else
        PressButton(box, how);
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TstCommands : public QObject, public CodingFixture {
    Q_OBJECT

  private Q_SLOTS:
    void init() { start(); }
    void cleanup() { stop(); }

    void outcomes_data() {
        QTest::addColumn<bool>("encrypt");
        // none, file, missing, readonly, held (by another program), folder, fifo, device
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target"); // none, other, same, case
        QTest::addColumn<bool>("synchro");
        QTest::addColumn<QString>("answer"); // to the overwrite question, if one comes
        QTest::addColumn<QString>("kept");   // both, code only, option only, none
        QTest::addColumn<Outcome>("outcome");
        using O = Outcome;
        for (const bool encrypt : {true, false}) {
            const char* d = encrypt ? "encrypt: " : "decrypt: ";
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QString(d) + name)) << encrypt;
            };
            row("no source") << "none"
                             << "other" << false << ""
                             << "both" << O::ChooseFiles;
            row("no target") << "file"
                             << "none" << false << ""
                             << "both" << O::ChooseFiles;
            row("neither") << "none"
                           << "none" << false << ""
                           << "both" << O::ChooseFiles;
            row("source deleted") << "missing"
                                  << "other" << false << ""
                                  << "both" << O::SourceMissing;
            // A file that may only be read is a source; in place it must be written too.
            row("source read-only") << "readonly"
                                    << "other" << false << ""
                                    << "both" << O::DirectRun;
            row("source read-only, in place") << "readonly"
                                              << "same" << true << ""
                                              << "both" << O::AccessDenied;
            row("source held by another program") << "held"
                                                  << "other" << false << ""
                                                  << "both" << O::SourceInUse;
            // Refused before the target is touched, also with a kept code.
            for (const char* kind : {"folder", "fifo", "device"})
                row(kind) << kind << "other" << false << ""
                          << "both" << O::SourceNoFile;
            row("same, Nein") << "file"
                              << "same" << false << "Nein"
                              << "both" << O::Nothing;
            row("same, Escape") << "file"
                                << "same" << false << "Escape"
                                << "both" << O::Nothing;
            row("same, box closed") << "file"
                                    << "same" << false << "Schliessen"
                                    << "both" << O::Nothing;
            row("same, Ja, no kept code") << "file"
                                          << "same" << false << "Ja"
                                          << "option" << O::Dialog;
            row("same, Ja, kept code") << "file"
                                       << "same" << false << "Ja"
                                       << "both" << O::DirectRun;
            row("same, in place option") << "file"
                                         << "same" << true << ""
                                         << "both" << O::DirectRun;
            row("paths differ in case") << "file"
                                        << "case" << false << ""
                                        << "none" << O::Dialog;
            row("no code yet, option on") << "file"
                                          << "other" << false << ""
                                          << "option" << O::Dialog;
            row("code stored, option off") << "file"
                                           << "other" << false << ""
                                           << "code" << O::Dialog;
            row("kept code") << "file"
                             << "other" << false << ""
                             << "both" << O::DirectRun;
        }
    }

    void outcomes() {
        QFETCH(bool, encrypt);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, synchro);
        QFETCH(QString, answer);
        QFETCH(QString, kept);
        QFETCH(Outcome, outcome);

        const QByteArray plain = SampleBytes();
        QString sourcePath = path("quelle.bin");
        if (source == "folder") {
            QVERIFY(QDir(folder->path()).mkdir("ordner"));
            sourcePath = path("ordner");
        } else if (source == "fifo") {
            sourcePath = path("rohr");
            QCOMPARE(::mkfifo(QFile::encodeName(sourcePath).constData(), 0600), 0);
        } else if (source == "device") {
            sourcePath = "/dev/zero";
        } else if (source != "missing") {
            WriteBytes(sourcePath, plain);
        }
        if (source == "readonly")
            QVERIFY(QFile::setPermissions(sourcePath, QFile::ReadOwner | QFile::ReadGroup));
        // Another program holds it with a lock of its own, as many programs take one.
        Fd holder;
        if (source == "held") {
            holder.reset(::open(QFile::encodeName(sourcePath).constData(), O_RDWR | O_CLOEXEC));
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            QCOMPARE(::fcntl(holder.get(), F_SETLK, &lock), 0);
        }
        const QString targetPath = target == "same"   ? sourcePath
                                   : target == "case" ? path("QUELLE.bin")
                                                      : path("ziel.bin");
        setPaths(source == "none" ? QString() : sourcePath,
                 target == "none" ? QString() : targetPath);
        Control<QCheckBox>(window, "chkSynchro")->setChecked(synchro);
        window->SetCode(kept == "both" || kept == "code" ? kKeptCode : "");
        Control<QCheckBox>(window, "chkCodeAgain")->setChecked(kept == "both" || kept == "option");
        const std::string codeBefore = window->GetCode();

        BoxWatch boxes([&](QMessageBox* box) { Answer(box, answer.isEmpty() ? "OK" : answer); });
        command(encrypt);

        // The question comes exactly when the paths are the same string and the option is off.
        const bool asked = !answer.isEmpty();
        const bool told = outcome == Outcome::ChooseFiles || outcome == Outcome::SourceMissing ||
                          outcome == Outcome::SourceNoFile || outcome == Outcome::SourceInUse;
        const bool reported = outcome == Outcome::AccessDenied;
        QCOMPARE(boxes.seen.size(), std::size_t(told || asked || reported));
        if (asked) {
            const SeenBox& q = boxes.seen.front();
            QCOMPARE(q.title, QStringLiteral("Information"));
            QCOMPARE(q.icon, QMessageBox::Information);
            QCOMPARE(q.text, kQuestion);
            QCOMPARE(q.buttons, QStringList({"&Ja", "&Nein"}));
            QCOMPARE(q.defaultButton, QStringLiteral("&Ja"));
            QCOMPARE(q.escapeButton, QStringLiteral("&Nein"));
        }
        if (told) {
            const SeenBox& m = boxes.seen.front();
            QCOMPARE(m.title, QStringLiteral("Tolvaran 3.0d"));
            QCOMPARE(m.icon, QMessageBox::NoIcon);
            QCOMPARE(m.buttons, QStringList({"OK"}));
            QCOMPARE(m.text, outcome == Outcome::ChooseFiles     ? kChooseFiles
                             : outcome == Outcome::SourceMissing ? kSourceMissing
                             : outcome == Outcome::SourceInUse   ? kSourceInUse
                                                                 : kSourceNoFile);
        }
        if (reported) {
            const SeenBox& r = boxes.seen.front();
            QCOMPARE(r.title, QStringLiteral("Tolvaran 3.0d"));
            QCOMPARE(r.icon, QMessageBox::Critical);
            QCOMPARE(r.text, QStringLiteral("Dateizugriff verweigert."));
        }

        TfrmCodeIn* mine = dialog(encrypt);
        TfrmCodeIn* other = dialog(!encrypt);
        QVERIFY(!other->isVisible());
        QCOMPARE(mine->isVisible(), outcome == Outcome::Dialog);
        if (outcome == Outcome::Dialog)
            QVERIFY(codeField(mine)->text().isEmpty());
        QCOMPARE(window->GetCode(), codeBefore);

        if (outcome == Outcome::DirectRun) {
            QCOMPARE(ReadBytes(targetPath), Coded(plain, kKeptCode, 1, encrypt));
            QVERIFY(Control<QRadioButton>(window, "chkShowTarget")->isChecked());
        } else {
            if (source == "file" || source == "readonly" || source == "held")
                QCOMPARE(ReadBytes(sourcePath), plain);
            if (target != "same")
                QVERIFY(!QFile::exists(targetPath));
            QVERIFY(!Control<QRadioButton>(window, "chkShowTarget")->isChecked());
        }
    }

    // What an in-place run leaves to say about a file it coded (here its journal or its hot
    // zone's record that could not be removed) is told after the run, as the companion tells it;
    // the file is coded and shown.
    void an_in_place_run_tells_what_is_left_to_say_about_the_file_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("told");
        QTest::newRow("journal") << 5000 << ".tolvaran-journal"
                                 << "“: Das Journal „";
        QTest::newRow("hot zone") << (64 << 20) + 4096 << ".tolvaran-zone"
                                  << "“: kodiert, aber die Aufzeichnung „";
    }
    void an_in_place_run_tells_what_is_left_to_say_about_the_file() {
        QFETCH(int, size);
        QFETCH(QString, suffix);
        QFETCH(QString, told);
        const QString file = path("gross.bin");
        const QByteArray plain = SampleBytes(size);
        WriteBytes(file, plain);
        setPaths(file, file);
        Control<QCheckBox>(window, "chkSynchro")->setChecked(true);
        Control<QCheckBox>(window, "chkProgress")->setChecked(true);
        window->SetCode(kKeptCode);
        Control<QCheckBox>(window, "chkCodeAgain")->setChecked(true);
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, {}); });
        {
            const KeepNamesEndingIn kept(suffix.toStdString());
            command(true);
        }
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        const SeenBox& box = boxes.seen.front();
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QVERIFY2(box.text.startsWith("„" + file + told), qPrintable(box.text));
        QVERIFY2(box.text.contains("ließ sich nicht entfernen (") && box.text.endsWith(")."),
                 qPrintable(box.text));
        QVERIFY(ReadBytes(file) == Coded(plain, kKeptCode, 1, true));
        QVERIFY(Control<QRadioButton>(window, "chkShowTarget")->isChecked());
    }

    // The depth of the moment and the code kept from the other direction drive a direct run.
    void kept_code_serves_both_directions() {
        const QByteArray plain = SampleBytes(3000);
        WriteBytes(path("a.bin"), plain);
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(3);

        setPaths(path("a.bin"), path("b.bin"));
        command(true);
        QVERIFY(dialog(true)->isVisible());
        type(dialog(true), QString::fromUtf8("Grüße"));
        QTest::keyClick(codeField(dialog(true)), Qt::Key_Return);
        QCOMPARE(ReadBytes(path("b.bin")), Coded(plain,
                                                 "Gr\xFC\xDF"
                                                 "e",
                                                 3, true));

        // Without the option the dialog comes although a code is stored...
        setPaths(path("b.bin"), path("c.bin"));
        command(false);
        QVERIFY(dialog(false)->isVisible());
        QTest::mouseClick(stopButton(dialog(false)), Qt::LeftButton);
        QVERIFY(!QFile::exists(path("c.bin")));
        // ...and Stop left the stored code as it was; with the option it is used at once.
        Control<QCheckBox>(window, "chkCodeAgain")->setChecked(true);
        BoxWatch none;
        command(false);
        QVERIFY(none.seen.empty());
        QVERIFY(!dialog(false)->isVisible());
        QCOMPARE(ReadBytes(path("c.bin")), plain);
    }

    // A depth typed as 0 or below, not yet corrected by the field, reaches the run, which does
    // nothing: no file opened or made, no caption, bar or window state of a run. The target
    // view is still selected and shown, and the field keeps what was typed.
    void typed_depth_below_one_codes_nothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("kept");      // a kept code runs at once, else the dialog's OK
        QTest::addColumn<bool>("minimized"); // " &minimiert"
        QTest::addColumn<bool>("targetThere");
        QTest::newRow("0, kept code") << "0" << true << true << false << true;
        QTest::newRow("0, kept code, no target yet") << "0" << false << true << true << false;
        QTest::newRow("-5, dialog, minimised") << "-5" << true << false << true << false;
        QTest::newRow("-0, dialog, decrypt") << "-0" << false << false << false << true;
    }
    void typed_depth_below_one_codes_nothing() {
        QFETCH(QString, typed);
        QFETCH(bool, encrypt);
        QFETCH(bool, kept);
        QFETCH(bool, minimized);
        QFETCH(bool, targetThere);
        const QByteArray plain = SampleBytes();
        WriteBytes(path("quelle.bin"), plain);
        if (targetThere)
            WriteBytes(path("ziel.bin"), "alter Inhalt");
        setPaths(path("quelle.bin"), path("ziel.bin"));
        Control<QCheckBox>(window, "chkMinimized")->setChecked(minimized);
        Control<QCheckBox>(window, "chkCodeAgain")->setChecked(kept);
        window->SetCode(kept ? kKeptCode : "");
        Control<QProgressBar>(window, "barProgress")->setValue(37);
        window->QWidget::setWindowState(Qt::WindowMaximized);

        QSpinBox* field = Control<QSpinBox>(window, "spedCryptDepth");
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed);

        QSignalSpy captions(window.get(), &QWidget::windowTitleChanged);
        BoxWatch boxes;
        command(encrypt);
        if (!kept) {
            TfrmCodeIn* d = dialog(encrypt);
            QVERIFY(d->isVisible());
            type(d, "geheim");
            QTest::mouseClick(okButton(d), Qt::LeftButton);
            QVERIFY(!d->isVisible());
            QCOMPARE(window->GetCode(), std::string("geheim"));
        }
        QVERIFY(boxes.seen.empty());
        QCOMPARE(ReadBytes(path("quelle.bin")), plain);
        if (targetThere)
            QCOMPARE(ReadBytes(path("ziel.bin")), QByteArray("alter Inhalt"));
        else
            QVERIFY(!QFile::exists(path("ziel.bin")));
        // No caption of a run: only the refresh's own, which names the target or the title.
        for (const QList<QVariant>& caption : captions) {
            const QString text = caption.front().toString();
            QVERIFY2(text == " Tolvaran 3.0d" || text.startsWith(" Tolvaran 3.0d - ziel.bin "),
                     qPrintable(text));
        }
        QCOMPARE(Control<QProgressBar>(window, "barProgress")->value(), 37);
        QCOMPARE(window->windowState(), Qt::WindowMaximized);
        for (TfrmCodeIn* d : {dialog(true), dialog(false)})
            QCOMPARE(d->windowState(), Qt::WindowNoState);
        QVERIFY(Control<QRadioButton>(window, "chkShowTarget")->isChecked());
        if (targetThere)
            QCOMPARE(Control<QPlainTextEdit>(window, "txtMain")->toPlainText(),
                     QStringLiteral("alter Inhalt"));
        QCOMPARE(field->text(), typed);
    }

    // A direct run that fails: the error is reported, the code kept, nothing selected.
    void failed_direct_run() {
        WriteBytes(path("a.bin"), SampleBytes());
        setPaths(path("a.bin"), path("kein-ordner/b.bin"));
        window->SetCode(kKeptCode);
        Control<QCheckBox>(window, "chkCodeAgain")->setChecked(true);
        Control<QPlainTextEdit>(window, "txtMain")->setPlainText("vorher");
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        command(true);
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QCOMPARE(boxes.seen.front().icon, QMessageBox::Critical);
        QCOMPARE(window->GetCode(), kKeptCode);
        QVERIFY(!Control<QRadioButton>(window, "chkShowTarget")->isChecked());
        QCOMPARE(Control<QPlainTextEdit>(window, "txtMain")->toPlainText(),
                 QStringLiteral("vorher"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Another user's link in a folder that others may write, as the target or as the file coded
    // in place: the command refuses it before asking for the code, naming link and owner.
    void another_users_link_in_a_shared_folder_is_refused_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("target") << false;
        QTest::newRow("in place") << true;
    }
    void another_users_link_in_a_shared_folder_is_refused() {
        QFETCH(bool, inPlace);
        if (::geteuid() != 0)
            QSKIP("nur als root: die Verknüpfung gehört einem anderen Benutzer");
        const QByteArray shared = QFile::encodeName(path("geteilt"));
        QVERIFY(QDir().mkdir(path("geteilt")));
        QCOMPARE(::chmod(shared.constData(), 02775), 0);
        WriteBytes(path("privat.txt"), "privat");
        WriteBytes(path("a.bin"), SampleBytes());
        const QString link = path("geteilt/out.bin");
        QVERIFY(QFile::link(path("privat.txt"), link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), 1234, 1234), 0);
        setPaths(inPlace ? link : path("a.bin"), link);
        Control<QCheckBox>(window, "chkSynchro")->setChecked(inPlace);
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        command(true);
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QVERIFY2(boxes.seen.front().text.startsWith(
                     link + QString::fromUtf8(" ist eine symbolische Verknüpfung des Benutzers "
                                              "1234 in einem Ordner, in den auch andere "
                                              "schreiben dürfen")),
                 qPrintable(boxes.seen.front().text));
        QVERIFY(!dialog(true)->isVisible());
        QCOMPARE(ReadBytes(path("privat.txt")), QByteArray("privat"));
    }

    // The code dialog is open while the source changes into something that is no file: the
    // run refuses it with the error report, and the target keeps its content.
    void source_that_turns_into_no_file_is_refused_by_the_run_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("device") << "device";
        QTest::newRow("fifo") << "fifo";
    }
    void source_that_turns_into_no_file_is_refused_by_the_run() {
        QFETCH(QString, kind);
        WriteBytes(path("a.bin"), SampleBytes());
        WriteBytes(path("ziel.bin"), "behalten");
        setPaths(path("a.bin"), path("ziel.bin"));
        command(true);
        QVERIFY(dialog(true)->isVisible());
        QString now = "/dev/zero";
        if (kind == "fifo") {
            now = path("rohr");
            QCOMPARE(::mkfifo(QFile::encodeName(now).constData(), 0600), 0);
        }
        setPaths(now, path("ziel.bin"));
        type(dialog(true), "Code");
        BoxWatch boxes([](QMessageBox* box) { PressButton(box, "OK"); });
        QTest::keyClick(codeField(dialog(true)), Qt::Key_Return);
        QCOMPARE(boxes.seen.size(), std::size_t(1));
        QCOMPARE(boxes.seen.front().icon, QMessageBox::Critical);
        QCOMPARE(boxes.seen.front().text,
                 QString::fromUtf8("Keine gewöhnliche Datei (Ordner, Gerät, Pipe oder Socket)."));
        QCOMPARE(ReadBytes(path("ziel.bin")), QByteArray("behalten"));
    }

    // The window manager's close during a run (held back while the run holds the thread) ends
    // the run before its next pass: nothing is written, in place or into another file, and the
    // window closes as a close after the run would.
    void close_request_during_a_run_ends_it_and_writes_nothing_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("two files") << false;
        QTest::newRow("in place") << true;
    }
    void close_request_during_a_run_ends_it_and_writes_nothing() {
        QFETCH(bool, inPlace);
        const QByteArray plain = SampleBytes(5000);
        WriteBytes(path("quelle.bin"), plain);
        WriteBytes(path("ziel.bin"), "behalten");
        Control<QCheckBox>(window, "chkSynchro")->setChecked(inPlace);
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(100001);
        setPaths(path("quelle.bin"), inPlace ? path("quelle.bin") : path("ziel.bin"));
        command(true);
        type(dialog(true), "Geheim");
        QSignalSpy captions(window.get(), &QWidget::windowTitleChanged);
        const DisplayScope shown(window.get()); // as the program runs: the window shows the run
        // Arrives with the run's first turn to the window system, as a click on the title
        // bar's close button during the run does.
        QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent);
        BoxWatch boxes;
        QTest::keyClick(codeField(dialog(true)), Qt::Key_Return);
        QVERIFY(boxes.seen.empty());
        QVERIFY(!window->isVisible());
        QCOMPARE(ReadBytes(path("quelle.bin")), plain);
        QCOMPARE(ReadBytes(path("ziel.bin")), QByteArray("behalten"));
        const QStringList left =
            QDir(folder->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(left, QStringList({"quelle.bin", "ziel.bin"}));
        QVERIFY(!captions.isEmpty());
        for (const QList<QVariant>& caption : captions)
            QVERIFY2(!caption.front().toString().contains(" - Durchlauf 2 von "),
                     qPrintable(caption.front().toString()));
    }

    // A click that reaches the window while a run works has no effect, neither during the run
    // nor after it: here one on "Information", whose box would come up.
    void clicks_during_a_run_have_no_effect() {
        const QByteArray plain = SampleBytes(3000);
        WriteBytes(path("quelle.bin"), plain);
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(50);
        setPaths(path("quelle.bin"), path("ziel.bin"));
        command(true);
        type(dialog(true), "Geheim");
        const DisplayScope shown(window.get());
        const QToolButton* info = Control<QToolButton>(window, "cmdInfo");
        const QPointF at = info->mapTo(window.get(), info->rect().center());
        // Arrives with the run's first turn to the window system.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                window->windowHandle(),
                new QMouseEvent(type, at, window->mapToGlobal(at), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
        BoxWatch boxes;
        QTest::keyClick(codeField(dialog(true)), Qt::Key_Return);
        QCOMPARE(ReadBytes(path("ziel.bin")), Coded(plain, "Geheim", 50, true));
        QCoreApplication::processEvents();
        QVERIFY(boxes.seen.empty());
        QVERIFY(window->isVisible());
    }

    // Encrypt, then decrypt, typing the code each time: two files, and one file in place.
    void round_trips_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("two files") << false;
        QTest::newRow("in place") << true;
    }
    void round_trips() {
        QFETCH(bool, inPlace);
        const QByteArray plain = SampleBytes(5000);
        const QString source = path("brief.txt");
        const QString coded = inPlace ? source : path("brief.tlv");
        const QString restored = inPlace ? source : path("brief-neu.txt");
        WriteBytes(source, plain);
        Control<QCheckBox>(window, "chkSynchro")->setChecked(inPlace);
        Control<QSpinBox>(window, "spedCryptDepth")->setValue(2);
        const QString code = QString::fromUtf8("Ein Satz mit Ä, € und Leerzeichen ");

        setPaths(source, coded);
        command(true);
        type(dialog(true), code);
        QTest::mouseClick(okButton(dialog(true)), Qt::LeftButton);
        const QByteArray middle = ReadBytes(coded);
        QCOMPARE(middle.size(), plain.size());
        QVERIFY(middle != plain);

        setPaths(coded, restored);
        command(false);
        type(dialog(false), code);
        QTest::mouseClick(okButton(dialog(false)), Qt::LeftButton);
        QCOMPARE(ReadBytes(restored), plain);
        QVERIFY(Control<QRadioButton>(window, "chkShowTarget")->isChecked());
    }
};

QTEST_MAIN(TstCommands)
#include "tst_commands.moc"
