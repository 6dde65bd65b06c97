// Choosing the source and the target, the view choice, the in-place option, the file caption,
// the snapshot, the fast option and the depth field, on the real main window.
#include "dialogs/frmNo.h"
#include "engine/BatchRecord.h"
#include "engine/FileRoutines.h"
#include "engine/HotZone.h"
#include "engine/InPlaceFile.h"
#include "mainwindow/EditorView.h"
#include "mainwindow/TfrmMainWin.h"
#include "support/FileDialogDriver.h"
#include "support/ModalBox.h"
#include "testsupport/widgets/Controls.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvaran;
using tolvaran::test::AnswerFileDialogs;
using tolvaran::test::AnswerNextBox;
using tolvaran::test::BoxWatch;
using tolvaran::test::Control;
using tolvaran::test::PressButton;

namespace {

// The leading blank belongs to the caption. The tests expect the bare constant when no file is
// shown, and otherwise the constant followed by " - ", the file name and the size in Kb.
const QString kTitle = QStringLiteral(" Tolvaran 3.0d");
const QString kNoFile = QStringLiteral(" keine Datei");

// The window's strSource and strTarget hold file names as bytes in the file system's encoding.
// Names go through here before they are assigned or compared, so that umlauts and control
// characters match byte for byte.
std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A file that cannot be opened yields a marker text, so a missing snapshot fails a comparison and
// does not pass for an empty one. The member readAll differs here: it returns an empty array.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Selects `view` as a user does: "click" with the mouse, "space" with the focus on it, "alt" by
// its Alt letter (which clicks it a moment later); returns when the selection has happened.
void SelectView(QRadioButton* view, const QString& how) {
    if (how == "click") {
        QTest::mouseClick(view, Qt::LeftButton);
    } else if (how == "space") {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Space);
    } else {
        // The Alt letter is read from the "&" in the button's own text, so a changed label needs
        // no change here. The keys go to the window because a mnemonic works without the focus
        // being on the button.
        QTest::keySequence(view->window(), QKeySequence::mnemonic(view->text()));
        // A reselected view is checked from the start, so isChecked() alone would hold before
        // anything happened. Waiting until the button is no longer down covers the delayed click.
        // On a timeout the macro returns from this helper only, and the calling test goes on to
        // its own checks.
        QTRY_VERIFY(view->isChecked() && !view->isDown());
    }
}

} // namespace

// QtTest runs the private slots one by one and calls init and cleanup around each test function
// and each of its data rows. No window or file is therefore carried from one test to the next,
// while the process and its environment variables are shared.
class TestFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmMainWin> w;
    // Members are destroyed in reverse order, which would remove the folder ahead of the window.
    // cleanup resets both explicitly, window first, so the files outlive the window that shows
    // them.
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString& name) const { return dir->filePath(name); }
    // An existing file is emptied and written anew, which leaveHalfCoded relies on. The folder
    // must already exist. Failure ends the program through qFatal, because QVERIFY returns without
    // a value and cannot stand in a function that returns one. The bytes are flushed when f is
    // destroyed on return.
    QString make(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path(name);
    }
    // toPlainText gives line ends as a single newline whatever the file holds, so expected texts
    // are written with "\n" even where the file has "\r\n".
    QString text() const { return Control<QPlainTextEdit>(w, "txtMain")->toPlainText(); }
    // Missing, unreadable and empty files all give an empty array. Tests that care about the
    // difference ask QFile::exists, or open the file themselves first.
    QByteArray readAll(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        w = std::make_unique<TfrmMainWin>();
        w->show();
        // The tests on focus and typed keys need an active window: without activation, hasFocus()
        // stays false and shortcuts are not delivered.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // Away from the editor, so that the handlers are seen to put the focus there.
        Control<QSpinBox>(w, "spedCryptDepth")->setFocus();
    }
    // Runs after a failed test too. The file dialog answers are ended while the window still
    // exists, then the window goes, and the folder with its files goes last.
    void cleanup() {
        tolvaran::test::StopAnsweringFileDialogs();
        w.reset();
        dir.reset();
    }

    // The caption counts whole units of 1024 bytes, rounded down. The sizes sit on both sides of a
    // step: 1023 gives 0, 1024 gives 1, 2047 still gives 1, and 5000 / 1024 = 4.88 gives 4.
    void caption_and_labels_name_the_shown_file_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("kb");
        for (auto [size, kb] :
             {std::pair{0, "0"}, {1023, "0"}, {1024, "1"}, {2047, "1"}, {5000, "4"}})
            QTest::addRow("%d bytes", size) << size << QString(kb);
    }
    void caption_and_labels_name_the_shown_file() {
        QFETCH(int, size);
        QFETCH(QString, kb);
        QByteArray bytes(size, 'a');
        // Makes lines of 63 letters and a newline. At size 1024 the last newline falls on index
        // 1023, so the text ends in a line end; at 1023 it ends in a letter. The comparison of the
        // texts below thus covers both endings.
        for (int i = 63; i < size; i += 64)
            bytes[i] = '\n';
        w->strSource = Bytes(make("brief.txt", bytes));
        // The tests set strSource directly and let RefreshDisplay bring caption, labels and editor
        // up to date. No view is chosen first, so this also relies on a new window showing the
        // source.
        w->RefreshDisplay();
        QCOMPARE(w->windowTitle(), kTitle + " - brief.txt " + kb + "Kb");
        QCOMPARE(Control<QLabel>(w, "lblSource")->text(), "brief.txt");
        QCOMPARE(Control<QLabel>(w, "lblTarget")->text(), kNoFile);
        QCOMPARE(text(), QString::fromLatin1(bytes));
    }

    // A newline or an escape in a name neither breaks a label into lines nor reaches the
    // caption raw: both show the name quoted as the companion quotes it.
    void names_with_control_characters_are_quoted() {
        const QString name = QStringLiteral("zeile1\nzeile2\x1b[31m.txt");
        // Each control character ends the plain quotes, stands alone in $'...' and is followed by
        // new plain quotes. The newline becomes $'\n'; the escape, hex 1b, becomes $'\033' in
        // octal. The rest, "[31m.txt", is ordinary text again.
        const QString quoted = QStringLiteral("'zeile1'$'\\n''zeile2'$'\\033''[31m.txt'");
        w->strSource = Bytes(make(name, "Inhalt"));
        // The target is only named and never created, so its label has to come from the name
        // alone.
        w->strTarget = Bytes(path(QStringLiteral("ziel\r.bin")));
        Control<QRadioButton>(w, "chkShowSource")->setChecked(true);
        w->RefreshDisplay();
        QCOMPARE(Control<QLabel>(w, "lblSource")->text(), quoted);
        QCOMPARE(Control<QLabel>(w, "lblTarget")->text(), QStringLiteral("'ziel'$'\\r''.bin'"));
        QCOMPARE(w->windowTitle(), kTitle + " - " + quoted + " 0Kb");
        QCOMPARE(text(), QStringLiteral("Inhalt"));
    }

    void caption_counts_beyond_two_gib() {
        const QString big = make("gross.bin", {});
        // 3 << 30 is 3221225472 bytes, more than a signed 32-bit number can hold (2147483647).
        // Divided by 1024 it gives the 3145728 expected below; a size kept in 32 bits would show
        // another number.
        QVERIFY(QFile::resize(big, 3LL << 30)); // sparse: cheap to make
        w->strSource = Bytes(big);
        w->RefreshDisplay();
        QCOMPARE(w->windowTitle(), kTitle + " - gross.bin 3145728Kb");
        QVERIFY(Control<QPlainTextEdit>(w, "txtMain")->isReadOnly());
        QVERIFY(Control<QLabel>(w, "lblShortened")->isVisible());
        QVERIFY(!text().isEmpty());
    }

    // Started with a large file, the notice sits whole over the top right corner of the text
    // area once the window has its size, and follows the editor when it changes.
    void shortened_notice_placed_at_start() {
        const QString big = make("gross.bin", {});
        QVERIFY(QFile::resize(big, 64LL << 20));
        // The window from init is already shown. This test needs one that gets its file before it
        // is shown, so that the notice is first placed while the window has not yet taken its
        // final size.
        w.reset();
        w = std::make_unique<TfrmMainWin>();
        w->StartupSource(Bytes(big).c_str());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QLabel* notice = Control<QLabel>(w, "lblShortened");
        QVERIFY(notice->isVisible());
        // Reads both rectangles afresh on each call, so the same check serves before and after the
        // resize. QRect::right() is the last column inside the rectangle for both, so the
        // difference is exactly the 6 pixel margin. The width check makes sure that the notice is
        // not cut off.
        auto placed = [&] {
            const QRect area = Control<QPlainTextEdit>(w, "txtMain")->viewport()->geometry();
            return area.contains(notice->geometry()) &&
                   notice->geometry().right() == area.right() - 6 &&
                   notice->geometry().top() == area.top() + 6 &&
                   notice->width() >= notice->sizeHint().width();
        };
        QVERIFY2(placed(),
                 qPrintable(QStringLiteral("notice %1,%2 %3x%4 in an area %5 wide")
                                .arg(notice->x())
                                .arg(notice->y())
                                .arg(notice->width())
                                .arg(notice->height())
                                .arg(Control<QPlainTextEdit>(w, "txtMain")->viewport()->width())));
        w->resize(w->width() + 120, w->height() + 40);
        // The new size reaches the editor and the notice through the event loop, so the check is
        // repeated until it holds.
        QTRY_VERIFY(placed());
    }

    void view_choice_data() {
        QTest::addColumn<bool>("haveSource");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        QTest::addRow("none") << true << "chkShowNone" << kTitle << "";
        QTest::addRow("source") << true << "chkShowSource" << kTitle + " - q.txt 0Kb"
                                << "quelle";
        // With the source view chosen but no source set, the window looks as with no view: bare
        // caption and empty editor. The target, which this row does set, must not show through.
        QTest::addRow("source, none chosen") << false << "chkShowSource" << kTitle << "";
        QTest::addRow("target") << true << "chkShowTarget" << kTitle + " - z.txt 0Kb"
                                << "ziel";
    }
    // Choosing a view by the mouse or by its Alt letter refreshes the display, from any other.
    void view_choice() {
        QFETCH(bool, haveSource);
        QFETCH(QString, view);
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        w->strSource = haveSource ? Bytes(make("q.txt", "quelle")) : std::string();
        w->strTarget = Bytes(make("z.txt", "ziel"));
        auto* chosen = w->findChild<QRadioButton*>(view);
        // The starting view must differ from the one under test, or choosing it would change
        // nothing. The target view therefore starts from "none", and the others start from the
        // target.
        QRadioButton* other = view == "chkShowTarget" ? Control<QRadioButton>(w, "chkShowNone")
                                                      : Control<QRadioButton>(w, "chkShowTarget");
        for (const QString how : {"click", "alt"}) {
            SelectView(other, "click");
            // Makes sure that the starting view looks different. Otherwise the comparisons below
            // would hold even if choosing the view refreshed nothing.
            QVERIFY(w->windowTitle() != caption || text() != shown);
            SelectView(chosen, how);
            QVERIFY(chosen->isChecked());
            QCOMPARE(w->windowTitle(), caption);
            QCOMPARE(text(), shown);
            QCOMPARE(Control<QLabel>(w, "lblSource")->text(), haveSource ? "q.txt" : kNoFile);
            QCOMPARE(Control<QLabel>(w, "lblTarget")->text(), "z.txt");
        }
    }

    // Crosses both file views with the three ways of selecting a button, since the mouse, the
    // space key and the Alt letter reach it by different paths.
    void reselecting_the_shown_view_keeps_what_was_typed_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("how");
        for (const char* view : {"chkShowSource", "chkShowTarget"})
            for (const char* how : {"click", "space", "alt"})
                QTest::addRow("%s by %s", view, how) << view << how;
    }
    void reselecting_the_shown_view_keeps_what_was_typed() {
        QFETCH(QString, view);
        QFETCH(QString, how);
        w->strSource = Bytes(make("q.txt", "quelle"));
        w->strTarget = Bytes(make("z.txt", "ziel"));
        auto* shownView = w->findChild<QRadioButton*>(view);
        shownView->setChecked(true);
        w->RefreshDisplay();
        const QString loaded = text();
        QVERIFY(!loaded.isEmpty());
        Control<QPlainTextEdit>(w, "txtMain")->setFocus();
        // Loading leaves the cursor wherever it was put, so it is moved to the end. The text then
        // reads "quelle getippt" or "ziel getippt", and can be compared as the loaded text plus
        // the addition.
        Control<QPlainTextEdit>(w, "txtMain")->moveCursor(QTextCursor::End);
        QTest::keyClicks(Control<QPlainTextEdit>(w, "txtMain"), " getippt");
        QCOMPARE(text(), loaded + " getippt");

        // The view is already chosen, so this is no change of view. A refresh here would load the
        // file again and drop " getippt".
        SelectView(shownView, how);
        QVERIFY(shownView->isChecked());
        QCOMPARE(text(), loaded + " getippt");
    }

    void file_that_cannot_be_opened_empties_the_editor_and_keeps_the_caption_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("being coded in place by a run") << "locked";
        // Not opened at all, not even for the caption: the view says it shows no file.
        QTest::newRow("pipe with a silent writer") << "pipe";
        QTest::newRow("endless device") << "device";
        QTest::newRow("socket") << "socket";
    }
    void file_that_cannot_be_opened_empties_the_editor_and_keeps_the_caption() {
        QFETCH(QString, kind);
        // Shows an ordinary file first, so that there is a caption to keep: 2048 bytes give "2Kb".
        // The second file must leave this caption as it is.
        w->strSource = Bytes(make("erste.txt", QByteArray(2048, 'x')));
        w->RefreshDisplay();
        const QString before = w->windowTitle();
        QCOMPARE(before, kTitle + " - erste.txt 2Kb");

        // The missing file is only named. The other kinds start with an ordinary second file; the
        // device, socket and pipe branches below then put their own path in its place, and
        // "locked" keeps it.
        QString bad = kind == "missing" ? path("fehlt.txt") : make("zweite.txt", "inhalt");
        int writer = -1;
        if (kind == "device")
            bad = "/dev/zero";
        if (kind == "socket") {
            bad = path("dose");
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(bad);
            // A socket name must fit into sun_path with its closing zero. The address is
            // zero-filled, so a shorter name ends properly; a temporary folder with a very long
            // path fails here and not in bind.
            QVERIFY(fd >= 0 && name.size() < qsizetype(sizeof address.sun_path));
            std::copy(name.begin(), name.end(), address.sun_path);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd); // the name stays
        }
        if (kind == "pipe") {
            bad = path("rohr");
            QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
            // Opening for both reading and writing does not wait for a partner, as a write-only
            // open would. While this descriptor stays open and nothing is written, a reader finds
            // neither data nor an end, so code that read the pipe would hang.
            writer = ::open(QFile::encodeName(bad).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(writer >= 0);
        }
        // Declared at function level so that the file stays held through the refresh and the
        // checks. Inside the if it would be released at once.
        FileHandle holder;
        if (kind == "locked")
            QCOMPARE(OpenExistingUnchecked(holder, Bytes(bad)), 0);
        w->strSource = Bytes(bad);
        ::alarm(30);         // ends the test program should the refresh wait
        w->RefreshDisplay(); // no message box: none is answered here
        ::alarm(0);
        if (writer >= 0)
            ::close(writer);
        // The label already names the new source, while the caption still names the last file that
        // could be shown.
        QCOMPARE(Control<QLabel>(w, "lblSource")->text(), QFileInfo(bad).fileName());
        QCOMPARE(text(), QString());
        QCOMPARE(w->windowTitle(), before);
        const QLabel* notice = Control<QLabel>(w, "lblShortened");
        // Compares two truth values, so the notice must appear for the pipe, the device and the
        // socket and must stay away for the missing and the locked file.
        QCOMPARE(!notice->isHidden() && notice->text().startsWith("Keine gewöhnliche Datei"),
                 kind == "pipe" || kind == "device" || kind == "socket");
    }

    // A file the user may read but not write is shown like any other, by the caption too.
    void read_only_file_is_shown() {
        const QString file = make("nurlesen.txt", "lesbar");
        // The write permission is taken away after make has written the content. Removing the file
        // later depends on the rights of its folder, so the cleanup still works.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
        w->strSource = Bytes(file);
        w->RefreshDisplay();
        QCOMPARE(text(), "lesbar");
        QCOMPARE(w->windowTitle(), kTitle + " - nurlesen.txt 0Kb");
    }

    void startup_source_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addRow("blanks in the name") << "mein alter brief.txt" << true;
        QTest::addRow("missing file") << "fehlt.txt" << false;
    }
    void startup_source() {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        const QString file = exists ? make(name, "Hallo") : path(name);
        TfrmMainWin fresh;
        // Called before show, as a program started with a file name would do. The fresh window is
        // local and goes out of scope before cleanup removes the folder.
        fresh.StartupSource(Bytes(file).c_str());
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCOMPARE(fresh.strSource, Bytes(file));
        QCOMPARE(Control<QLabel>(&fresh, "lblSource")->text(), name);
        QCOMPARE(Control<QLabel>(&fresh, "lblTarget")->text(), kNoFile);
        QCOMPARE(Control<QPlainTextEdit>(&fresh, "txtMain")->toPlainText(), exists ? "Hallo" : "");
        // The caption stays bare even for the existing file, whose label and text are already
        // shown. This differs from the state after RefreshDisplay, where name and size are added.
        QCOMPARE(fresh.windowTitle(), kTitle);
    }

    // A source that an interrupted in-place run left half-coded: the window names it and its
    // journal as it becomes the source; with "Nein" the file stays and a run on it is refused
    // (asked again); with "Ja" the run is finished from the journal.
    // An in-place run on `name` cut off half-way through its overwrite: the first half coded,
    // the second still plain, the journal complete. Returns the journal's path.
    std::string leaveHalfCoded(const QString& name, QByteArray& plain, QByteArray& half,
                               std::vector<std::uint8_t>& coded) {
        // This helper stands among the slots, but QtTest runs only slots that take no parameters
        // and return nothing, so it is not taken for a test.
        plain = QByteArray(300000, '\0');
        // The term i / 251 shifts the pattern, which would otherwise repeat after 256 bytes. At i
        // = 251 the sum is 1757 + 1 = 1758, stored as 222. A block written to the wrong place is
        // thus noticed.
        for (int i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>(i * 7 + i / 251);
        const std::string file = Bytes(make(name, plain));
        coded.assign(plain.begin(), plain.end());
        // Inverting changes each byte, so at any position coded and plain content can be told
        // apart.
        for (auto& b : coded)
            b = static_cast<std::uint8_t>(~b);
        std::string journal;
        {
            // The journal is completed before overwrite touches the file, so it holds the whole
            // coded content while the file is only partly done. The block ends f before the file
            // is written again below.
            tolvaran::InPlaceFile f(file);
            f.write(coded.data(), coded.size());
            f.completeJournal(tolvaran::Durability::FlushNow);
            f.overwrite(coded); // never finished: the journal stays
            journal = f.journal();
        }
        // Sets the half-way state exactly: 150000 coded bytes, then the remaining 150000 plain
        // ones. The length stays 300000, so the size alone does not give away that the run was cut
        // off.
        half = QByteArray(reinterpret_cast<const char*>(coded.data()), 150000) + plain.mid(150000);
        make(name, half);
        return journal;
    }

    void half_coded_source_is_named_and_finished_on_request() {
        QByteArray plain, half;
        std::vector<std::uint8_t> coded;
        const std::string journal = leaveHalfCoded("archiv.bin", plain, half, coded);
        const std::string file = Bytes(path("archiv.bin"));

        int answered = 0;
        // The count runs across both windows. Boxes one and two are the question on choosing the
        // file and on the command, both declined; three is the question in the second window,
        // accepted; four is the closing message.
        BoxWatch watch([&](QMessageBox* box) {
            ++answered;
            tolvaran::test::PressButton(box, answered <= 2 ? "Nein" : answered == 3 ? "Ja" : "");
        });
        {
            TfrmMainWin fresh;
            fresh.show();
            fresh.StartupSource(file.c_str());
            QTRY_COMPARE(watch.seen.size(), std::size_t{1});
            const auto& box = watch.seen[0];
            QCOMPARE(box.title, "Tolvaran 3.0d");
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.textFormat, Qt::PlainText);
            // The button texts carry the "&" of their Alt letters, while PressButton is given the
            // plain word.
            QCOMPARE(box.buttons, QStringList({"&Ja", "&Nein"}));
            QCOMPARE(box.text, QString::fromStdString(
                                   "„" + file +
                                   "“ wurde bei einem unterbrochenen Lauf nur zum Teil kodiert. "
                                   "Die vollständig kodierte Fassung liegt in „" +
                                   journal +
                                   "“. \rJetzt zu Ende führen? Mit „Nein“ bleibt die Datei, wie "
                                   "sie ist; kodiert wird sie erst, wenn der Lauf zu Ende "
                                   "geführt ist. Ein Befehl endet nach dem Zu-Ende-Führen; die "
                                   "Datei ist dann schon kodiert."));
            // Checks separately that the file can be opened after "Nein". The question must not
            // keep it held, and readAll would report a failed open merely as empty content.
            QVERIFY(QFile(path("archiv.bin")).open(QIODevice::ReadOnly));
            QCOMPARE(readAll("archiv.bin"), half);

            // A run on it is refused: asked again, no code dialog.
            fresh.strTarget = Bytes(path("ziel.bin"));
            Control<QToolButton>(&fresh, "cmdCrypt")->click();
            QTRY_COMPARE(watch.seen.size(), std::size_t{2});
            QVERIFY(watch.seen[1].text.contains("nur zum Teil kodiert"));
            // The answer was "Nein", so the command ends before it asks for a code. File and
            // journal must both stay, since finishing later needs them together.
            QVERIFY(!Control<TfrmCodeIn>(&fresh, "frmCodeIn")->isVisible());
            QCOMPARE(readAll("archiv.bin"), half);
            QVERIFY(QFile::exists(QString::fromStdString(journal)));
        }
        // Chosen again, "Ja": the whole coded content, no journal, and a word that says so.
        TfrmMainWin again;
        again.StartupSource(file.c_str());
        // Two more boxes are awaited at once: the question, answered with "Ja", and the message
        // that the run is finished.
        QTRY_COMPARE(watch.seen.size(), std::size_t{4});
        QVERIFY2(
            watch.seen[3].text.contains("„" + QString::fromStdString(file) + "“: zu Ende kodiert."),
            qPrintable(watch.seen[3].text));
        // The result must be the coded content throughout. Since coding here is an inversion,
        // coding the half-done file afresh would have turned its first half back to plain.
        QCOMPARE(readAll("archiv.bin"), QByteArray(reinterpret_cast<const char*>(coded.data()),
                                                   static_cast<qsizetype>(coded.size())));
        QVERIFY(!QFile::exists(QString::fromStdString(journal)));
    }

    // A large file whose hot-zone run ended half-way: "Ja" in the box opens the code dialog of
    // the run's direction, and the box says that the run's depth must be set in the depth field.
    // A wrong code or depth changes nothing and says so; the dialog stays with the code as typed
    // and nothing else is reset, so that code and depth are corrected there and then.
    void half_coded_large_file_is_finished_with_its_code() {
        QByteArray plain(20000, '\0');
        for (int i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>(i * 13 + i / 509);
        const std::string file = Bytes(make("gross.bin", plain));
        std::vector<std::uint8_t> coded(plain.begin(), plain.end());
        // Works out the expected end result in memory, with the same code, direction and depth as
        // the interrupted run, counted from offset 0.
        PassCoder("Kode", Direction::Encode, 2).apply(coded, 0);
        {
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            const PassCoder coder("Kode", Direction::Encode, 2);
            int zone = 0;
            // The error thrown in the callback is expected to come out as EPartlyCoded, the type
            // for a file left part coded. An exception that is not of this type would escape and
            // fail the test.
            try {
                CodeThroughHotZone(
                    fd, file, Direction::Encode,
                    [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                        // The counter is compared before it is raised, so the calls see 0, 1 and 2
                        // and the third one throws. Each earlier call reads its stretch from the
                        // file and codes it in step with its offset.
                        if (zone++ == 2) // ends while the second zone is flushed
                            throw EInOutError(IoCode::DiskFull);
                        QCOMPARE(::pread(fd, out.data(), out.size(), static_cast<off_t>(offset)),
                                 static_cast<ssize_t>(out.size()));
                        coder.apply(out, offset);
                    },
                    {}, ZoneLayout{8192, 1024});
            } catch (const EPartlyCoded&) {
            }
            ::close(fd);
        }
        const QByteArray half = readAll("gross.bin");
        // Shows that the interrupted run really changed the file. If it had not, the later checks
        // against this state would prove nothing.
        QVERIFY(half != plain);

        int answered = 0;
        BoxWatch watch([&](QMessageBox* box) {
            PressButton(box, ++answered == 1 ? QString("Ja") : QString());
        });
        TfrmMainWin fresh;
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        auto* synchro = Control<QCheckBox>(&fresh, "chkSynchro");
        // Set by code and not by a click. The count of a single box further down shows that this
        // brings up no notice of its own.
        synchro->setChecked(true);
        auto* depth = Control<QSpinBox>(&fresh, "spedCryptDepth");
        QCOMPARE(depth->value(), 1); // not the run's: the box must say so
        auto* dialog = Control<TfrmCodeIn>(&fresh, "frmCodeIn");
        fresh.StartupSource(file.c_str());
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(watch.seen.size(), std::size_t{1});
        QCOMPARE(watch.seen[0].icon, QMessageBox::Warning);
        QVERIFY2(watch.seen[0].text.contains("nur zum Teil kodiert (verschlüsseln;") &&
                     watch.seen[0].text.contains(
                         "„Ja“ öffnet den Code-Dialog; die Tiefe des unterbrochenen Laufs muss im "
                         "Feld Schlüssel-Tiefe eingestellt sein, wenn Sie OK drücken."),
                 qPrintable(watch.seen[0].text));
        // The first two tries each get one thing wrong, the code or the depth. The fitting pair
        // must come last, because it finishes the run and closes the dialog that the other tries
        // need.
        const struct {
            const char* code;
            int depth;
            bool fits;
        } tries[] = {{"Kodex", 2, false}, {"Kode", 1, false}, {"Kode", 2, true}};
        for (const auto& attempt : tries) {
            // Remembers the number of boxes before the click, so that each try waits for exactly
            // one new message and reads that one.
            const std::size_t boxes = watch.seen.size();
            // The depth is changed in the main window while the dialog is open. It is the value
            // present at OK that counts, as the text of the box says.
            depth->setValue(attempt.depth);
            auto* field = Control<QLineEdit>(dialog, "txtcod");
            field->setText(attempt.code);
            Control<QAbstractButton>(dialog, "BitBtn1")->click();
            QTRY_COMPARE(watch.seen.size(), boxes + 1);
            const QString told = watch.seen.back().text;
            if (attempt.fits) {
                QVERIFY2(told.contains("„" + QString::fromStdString(file) + "“: zu Ende kodiert"),
                         qPrintable(told));
                QVERIFY(!dialog->isVisible());
                continue;
            }
            QVERIFY2(told.contains("Code oder Schlüssel-Tiefe passen nicht zu dem unterbrochenen "
                                   "Lauf; nichts wurde geändert."),
                     qPrintable(told));
            // The dialog may come back only after the message is closed, hence the wait. Code,
            // file and in-place option are then unchanged, so the next try can start from there.
            QTRY_VERIFY(dialog->isVisible());
            QCOMPARE(field->text(), QString(attempt.code));
            QCOMPARE(readAll("gross.bin"), half);
            QVERIFY(synchro->isChecked());
            QCOMPARE(fresh.strSource, file);
            QCOMPARE(fresh.strTarget, file);
        }
        QCOMPARE(readAll("gross.bin"), QByteArray(reinterpret_cast<const char*>(coded.data()),
                                                  static_cast<qsizetype>(coded.size())));
        // The zone file beside the source belongs to the interrupted run and must be gone once the
        // run is finished.
        QVERIFY(!QFile::exists(path(".gross.bin.tolvaran-zone")));
    }

    // "Ja" in the box of a command finishes the interrupted run, and that is the command's
    // whole work: no code dialog follows, which would code the finished file a second time.
    void a_command_that_finishes_an_interrupted_run_stops_there() {
        QByteArray plain, half;
        std::vector<std::uint8_t> coded;
        const std::string journal = leaveHalfCoded("archiv.bin", plain, half, coded);
        int answered = 0;
        BoxWatch watch([&](QMessageBox* box) {
            // The first box is the question and gets "Ja"; the second only reports the result.
            tolvaran::test::PressButton(box, ++answered == 1 ? "Ja" : "");
        });
        w->strSource = Bytes(path("archiv.bin"));
        w->strTarget = Bytes(path("ziel.bin"));
        Control<QToolButton>(w, "cmdCrypt")->click();
        QTRY_COMPARE(watch.seen.size(), std::size_t{2});
        QVERIFY2(watch.seen[1].text.contains("zu Ende kodiert."), qPrintable(watch.seen[1].text));
        // That a dialog does not appear can only be seen after giving it time to appear, so the
        // event loop runs for a while before the check.
        QTest::qWait(200);
        QVERIFY(!Control<TfrmCodeIn>(w, "frmCodeIn")->isVisible());
        QCOMPARE(readAll("archiv.bin"), QByteArray(reinterpret_cast<const char*>(coded.data()),
                                                   static_cast<qsizetype>(coded.size())));
        // The command named a target, yet none was written: the finished source is the whole
        // result.
        QVERIFY(!QFile::exists(path("ziel.bin")));
        QVERIFY(!QFile::exists(QString::fromStdString(journal)));
    }

    // A file that a killed batch coded already: the window asks before it codes it again in
    // the same direction; "Nein" leaves it, the other direction is not asked about.
    void a_file_an_interrupted_batch_coded_is_coded_again_only_on_yes() {
        QVERIFY(QDir().mkpath(path("cache")));
        // Set before the fork so that the child and the window use the same cache folder. It lies
        // in the temporary folder, which keeps the user's own records out of the test.
        qputenv("XDG_CACHE_HOME", path("cache").toUtf8());
        const std::string file = Bytes(make("brief.txt", "schon verschlüsselt"));
        const pid_t pid = ::fork();
        if (pid == 0) { // a batch that ends without its end
            tolvaran::BatchRecords records(tolvaran::BatchDirection::Encrypt);
            const int fd = ::open(file.c_str(), O_RDONLY);
            // _exit skips destructors and exit handlers. The record object therefore never gets a
            // regular end, and the child does not run on into the rest of the test.
            if (const auto coded = tolvaran::CodedFileOf(fd, file))
                records.add(Bytes(dir->path()), {*coded});
            ::_exit(0);
        }
        int status = 0;
        // The window may look for the record only after the child has written it and ended, so
        // this wait must come before the first command.
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        int answered = 0;
        BoxWatch watch([&](QMessageBox* box) {
            tolvaran::test::PressButton(box, ++answered == 1 ? "Nein" : "Ja");
        });
        w->strSource = file;
        w->strTarget = Bytes(path("ziel.txt"));
        Control<QToolButton>(w, "cmdCrypt")->click();
        QTRY_COMPARE(watch.seen.size(), std::size_t{1});
        QCOMPARE(watch.seen[0].text,
                 QString::fromStdString("„" + file +
                                        "“ wurde bei einem unterbrochenen Lauf schon ganz kodiert "
                                        "(verschlüsselt).\rNoch einmal verschlüsseln? Mit "
                                        "„Nein“ bleibt die Datei, wie sie ist."));
        QTest::qWait(100);
        QVERIFY(!Control<TfrmCodeIn>(w, "frmCodeIn")->isVisible());
        // The record speaks of encrypting only. Decrypting opens its dialog straight away, and the
        // number of boxes stays at one.
        Control<QToolButton>(w, "cmdDecrypt")->click();
        QTRY_VERIFY(Control<TfrmCodeIn>(w, "frmCodeDe")->isVisible());
        QCOMPARE(watch.seen.size(), std::size_t{1});
        Control<TfrmCodeIn>(w, "frmCodeDe")->hide();
        // The earlier "Nein" has not used up the question: it comes a second time, and "Ja" now
        // leads to the code dialog.
        Control<QToolButton>(w, "cmdCrypt")->click();
        QTRY_VERIFY(Control<TfrmCodeIn>(w, "frmCodeIn")->isVisible());
        QCOMPARE(watch.seen.size(), std::size_t{2});
        Control<TfrmCodeIn>(w, "frmCodeIn")->hide();
        // Both dialogs were hidden without a code being confirmed, so answering the questions
        // alone must leave the file untouched.
        QCOMPARE(readAll("brief.txt"), QByteArray("schon verschlüsselt"));
        // The variable holds for the whole process and would otherwise point later tests to a
        // folder that cleanup removes.
        qunsetenv("XDG_CACHE_HOME");
    }

    void in_place_option_takes_the_source_as_target() {
        const std::string source = Bytes(make("q.txt", "quelle"));
        w->strSource = source;
        w->strTarget = Bytes(make("z.txt", "ziel"));
        // Starts from the target view, so that the switch to the source, which the option has to
        // make, can be seen.
        Control<QRadioButton>(w, "chkShowTarget")->click();
        QCOMPARE(text(), "ziel");

        // Away from the middle, so that a box centred over the window would show it.
        w->move(w->screen()->availableGeometry().topLeft());
        // The answer must be arranged before the click, since the click returns only when the box
        // has been closed.
        auto box = AnswerNextBox();
        Control<QCheckBox>(w, "chkSynchro")->click();
        QVERIFY(box->seen);
        // The distance is the horizontal plus the vertical offset between the two centres. Two
        // pixels leave room for rounding when sizes are odd.
        QVERIFY2(
            (box->frame.center() - w->screen()->availableGeometry().center()).manhattanLength() <=
                2,
            qPrintable(QString("box at %1,%2").arg(box->frame.x()).arg(box->frame.y())));
        QCOMPARE(box->textFormat, Qt::PlainText);
        QCOMPARE(box->title, "Tolvaran 3.0d");
        QCOMPARE(box->text,
                 QString::fromUtf8("Datei wird überschrieben.\r\rDiese Meldung wird nicht mehr "
                                   "erscheinen."));
        QCOMPARE(box->icon, QMessageBox::NoIcon);
        QCOMPARE(box->buttons, QStringList{"OK"});
        QCOMPARE(w->strTarget, source);
        QCOMPARE(Control<QLabel>(w, "lblTarget")->text(), "q.txt");
        // The view moves to the source because the target button is disabled while the option is
        // on, and a disabled button must not stay the chosen one.
        QVERIFY(Control<QRadioButton>(w, "chkShowSource")->isChecked());
        QVERIFY(!Control<QRadioButton>(w, "chkShowTarget")->isEnabled());
        QVERIFY(!Control<QToolButton>(w, "cmdOpenTarget")->isEnabled());
        QCOMPARE(text(), "quelle");

        // Unchecking gives the target controls back and leaves the target on the source.
        Control<QCheckBox>(w, "chkSynchro")->click();
        QVERIFY(Control<QRadioButton>(w, "chkShowTarget")->isEnabled());
        QVERIFY(Control<QToolButton>(w, "cmdOpenTarget")->isEnabled());
        QVERIFY(Control<QRadioButton>(w, "chkShowSource")->isChecked());
        QCOMPARE(w->strTarget, source);

        // Choosing a source while the option is on sets the target with it.
        auto again = AnswerNextBox({}, 300);
        Control<QCheckBox>(w, "chkSynchro")->click();
        const std::string other = Bytes(make("neu.txt", "neu"));
        // Like the box, the file dialog blocks the click that opens it, so its answer is set up
        // first.
        auto seen = AnswerFileDialogs({QFile::decodeName(QByteArray::fromStdString(other))});
        Control<QToolButton>(w, "cmdOpenSource")->click();
        QCOMPARE(seen->size(), 1u);
        QCOMPARE(w->strTarget, other);
        QCOMPARE(Control<QLabel>(w, "lblTarget")->text(), "neu.txt");
        // The watch for a second notice runs for 300 ms. Waiting 350 ms lets that time pass, so an
        // unseen box means that none came.
        QTest::qWait(350);
        QVERIFY(!again->seen); // the notice comes once per start
    }

    void in_place_option_without_source_drops_the_target() {
        w->strTarget = Bytes(make("z.txt", "ziel"));
        w->RefreshDisplay();
        auto box = AnswerNextBox();
        Control<QCheckBox>(w, "chkSynchro")->click();
        QVERIFY(box->seen);
        // The option copies the source to the target even when the source is empty, so a target
        // chosen earlier is lost.
        QCOMPARE(w->strTarget, std::string());
        QCOMPARE(Control<QLabel>(w, "lblTarget")->text(), kNoFile);
        QCOMPARE(w->windowTitle(), kTitle);
    }

    void source_dialog_options_and_last_name() {
        const QString file = make("q.txt", "Inhalt");
        // The answers are used in order, one for each opening of the dialog. The empty name stands
        // for a cancel.
        auto seen = AnswerFileDialogs({file, QString(), file});
        Control<QToolButton>(w, "cmdOpenSource")->click();
        QCOMPARE(w->strSource, Bytes(file));
        QCOMPARE(text(), "Inhalt");
        QCOMPARE(w->focusWidget(), Control<QPlainTextEdit>(w, "txtMain"));
        // The dialog is back to accepting new names once closed, while the records checked below
        // show that it asked for an existing file when open.
        QCOMPARE(Control<QFileDialog>(w, "dlgOpen")->fileMode(), QFileDialog::AnyFile);

        // A cancel changes nothing; the name confirmed last is offered again.
        Control<QPlainTextEdit>(w, "txtMain")->setPlainText("getippt");
        // Takes the focus off the editor, so the check below shows that a cancel puts it back
        // there too.
        Control<QSpinBox>(w, "spedCryptDepth")->setFocus();
        Control<QToolButton>(w, "cmdOpenSource")->click();
        QCOMPARE(w->strSource, Bytes(file));
        QCOMPARE(text(), "getippt");
        QCOMPARE(w->focusWidget(), Control<QPlainTextEdit>(w, "txtMain"));

        // Confirming the same file again reloads it over what was typed.
        Control<QToolButton>(w, "cmdOpenSource")->click();
        QCOMPARE(text(), "Inhalt");

        QCOMPARE(seen->size(), 3u);
        for (const auto& shown : *seen) {
            QCOMPARE(shown.title, " Quell-Datei auswählen");
            QCOMPARE(shown.acceptMode, QFileDialog::AcceptOpen);
            QCOMPARE(shown.fileMode, QFileDialog::ExistingFile);
            QVERIFY(shown.options.testFlag(QFileDialog::DontUseNativeDialog));
        }
        // Entry 1 is the second opening, the one that was cancelled. It already offers the name
        // and folder confirmed in the first.
        QCOMPARE(seen->at(1).offeredName, "q.txt");
        QCOMPARE(seen->at(1).directory, dir->path());
    }

    void target_dialog_asks_before_replacing_and_confirms_full_paths() {
        const QString existing = make("z.txt", "alt");
        auto seen = AnswerFileDialogs({existing, "zwei.bin"});
        auto question = AnswerNextBox("Yes", 60000); // after the dialog, which is slow to come up
        Control<QToolButton>(w, "cmdOpenTarget")->click();
        QVERIFY(question->seen);
        QCOMPARE(w->strTarget, Bytes(existing));
        // When closed, the dialog has its own overwrite question switched off; the records below
        // show it switched on while open. That is why the question came for the existing file.
        QVERIFY(Control<QFileDialog>(w, "dlgSave")->testOption(QFileDialog::DontConfirmOverwrite));

        // A bare name is confirmed as the full path in the dialog's folder.
        Control<QToolButton>(w, "cmdOpenTarget")->click();
        QCOMPARE(w->strTarget, Bytes(path("zwei.bin")));
        QCOMPARE(Control<QLabel>(w, "lblTarget")->text(), "zwei.bin");
        QCOMPARE(w->focusWidget(), Control<QPlainTextEdit>(w, "txtMain"));

        QCOMPARE(seen->size(), 2u);
        for (const auto& shown : *seen) {
            QCOMPARE(shown.title, " Ziel-Datei auswählen");
            QCOMPARE(shown.acceptMode, QFileDialog::AcceptSave);
            QVERIFY(!shown.options.testFlag(QFileDialog::DontConfirmOverwrite));
        }
        QCOMPARE(seen->at(1).offeredName, "z.txt");
    }

    // Until a target is confirmed, the target dialog opens in the source's folder, not in the
    // working folder.
    void target_dialog_opens_beside_the_source() {
        // make creates no folders, so the subfolder has to exist before the file is written into
        // it.
        QVERIFY(QDir(dir->path()).mkdir("quellen"));
        w->strSource = Bytes(make("quellen/brief.txt", "Inhalt"));
        auto seen = AnswerFileDialogs({QString()});
        Control<QToolButton>(w, "cmdOpenTarget")->click();
        QCOMPARE(seen->size(), 1u);
        QCOMPARE(seen->at(0).directory, path("quellen"));
        QVERIFY(w->strTarget.empty());
    }

    void file_dialog_questions_show_names_as_written() {
        // Qt's own question before replacing a file names the file: markup in the name shows
        // as written, not as another name in bold.
        const QString existing = make("<b>fett.txt", "alt");
        // The returned record is not kept, because this test looks only at the question and the
        // chosen target; the answer is given all the same.
        AnswerFileDialogs({existing});
        auto question = AnswerNextBox("Yes", 60000);
        Control<QToolButton>(w, "cmdOpenTarget")->click();
        QVERIFY(question->seen);
        QCOMPARE(question->textFormat, Qt::PlainText);
        QVERIFY2(question->text.contains("<b>fett.txt"), qPrintable(question->text));
        QCOMPARE(w->strTarget, Bytes(existing));
    }

    void snapshot_gets_the_extension_and_writes_the_editor_text() {
        // The literal is split because "e" is a hex digit and would be read as part of the escape
        // before it. The bytes fc and df are "ü" and "ß" in Latin-1, and the snapshot must return
        // them and the "\r\n" unchanged.
        w->strSource = Bytes(make("q.txt", "Gr\xfc\xdf"
                                           "e\r\n"));
        w->RefreshDisplay();
        auto seen = AnswerFileDialogs({path("notiz"), QString()});
        Control<QToolButton>(w, "cmdSnapshot")->click();
        // The name was confirmed without an extension and gets "TXT" from the dialog's default
        // suffix, in capitals, which matters on file systems that distinguish case.
        QCOMPARE(ReadAll(path("notiz.TXT")), QByteArray("Gr\xfc\xdf"
                                                        "e\r\n"));
        // Saving a snapshot does not make it the shown file; the caption keeps naming the source.
        QCOMPARE(w->windowTitle(), kTitle + " - q.txt 0Kb");

        // A cancel writes nothing.
        QFile::remove(path("notiz.TXT"));
        Control<QToolButton>(w, "cmdSnapshot")->click();
        QVERIFY(!QFile::exists(path("notiz.TXT")));

        QCOMPARE(seen->size(), 2u);
        QCOMPARE(seen->at(0).title, "Editor-Text in Datei speichern");
        QCOMPARE(seen->at(0).defaultSuffix, "TXT");
        QCOMPARE(seen->at(0).acceptMode, QFileDialog::AcceptSave);
        QVERIFY(!seen->at(0).options.testFlag(QFileDialog::DontConfirmOverwrite));
    }

    // The read-only file exists, so the dialog's overwrite question comes first and takes "Yes",
    // and the refusal is the second box. With the missing folder there is nothing to overwrite,
    // and the refusal is the only box.
    void snapshot_refuses_and_asks_again_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("refusal");
        QTest::addRow("read-only file")
            << "ro.txt" << QStringList{"Yes", ""}
            << QString::fromUtf8("Die Datei ro.txt ist schreibgeschützt.");
        QTest::addRow("missing folder")
            << "fehlt/s.txt" << QStringList{""} << "Der Ordner %1/fehlt existiert nicht.";
    }
    void snapshot_refuses_and_asks_again() {
        QFETCH(QString, name);
        QFETCH(QStringList, presses);
        QFETCH(QString, refusal);
        make("ro.txt", "alt");
        QVERIFY(QFile::setPermissions(path("ro.txt"), QFile::ReadOwner));
        Control<QPlainTextEdit>(w, "txtMain")->setPlainText("neu");
        // The second name is the answer to the dialog that opens again after the refusal. If it
        // did not open again, ok.txt would never be written.
        auto seen = AnswerFileDialogs({path(name), path("ok.txt")});
        qsizetype answered = 0;
        // value() gives an empty string past the end of the list, so an unexpected extra box is
        // still answered and then shows up in the count below.
        BoxWatch boxes([&](QMessageBox* box) { PressButton(box, presses.value(answered++)); });
        Control<QToolButton>(w, "cmdSnapshot")->click();
        QCOMPARE(seen->size(), 2u);
        QCOMPARE(boxes.seen.size(), std::size_t(presses.size()));
        // Only the part before the first "\r" is compared. The folder is put in with replace and
        // not arg, because the refusal for the read-only file has no %1 and arg would print a
        // warning.
        QCOMPARE(boxes.seen.back().text.section(u'\r', 0, 0),
                 QString(refusal).replace("%1", dir->path()));
        QCOMPARE(ReadAll(path("ro.txt")), QByteArray("alt"));
        QCOMPARE(ReadAll(path("ok.txt")), QByteArray("neu"));
    }

    void fast_option_gives_the_bar_height_to_the_editor() {
        QProgressBar* bar = Control<QProgressBar>(w, "barProgress");
        QPlainTextEdit* editor = Control<QPlainTextEdit>(w, "txtMain");
        // A value other than zero shows that hiding the bar does not reset it.
        bar->setValue(37);
        const int editorHeight = editor->height();
        const int barHeight = bar->height();
        QVERIFY(barHeight > 0);
        Control<QCheckBox>(w, "chkProgress")->click();
        QVERIFY(!bar->isVisible());
        // The layout is redone through the event loop, so the height is polled. The editor must
        // gain exactly the height of the bar, which leaves no gap, and give it back when the
        // option is switched again.
        QTRY_COMPARE(editor->height(), editorHeight + barHeight);
        Control<QCheckBox>(w, "chkProgress")->click();
        QVERIFY(bar->isVisible());
        QTRY_COMPARE(editor->height(), editorHeight);
        QCOMPARE(bar->value(), 37);
    }

    void click_on_depth_box_focuses_the_depth_field_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("label") << "Label4";
        QTest::newRow("panel") << "Panel6";
    }
    void click_on_depth_box_focuses_the_depth_field() {
        QFETCH(QString, where);
        // init has put the focus on the depth field already. Without moving it away first, the
        // final check would hold even if the click did nothing.
        Control<QPlainTextEdit>(w, "txtMain")->setFocus();
        QCOMPARE(w->focusWidget(), Control<QPlainTextEdit>(w, "txtMain"));
        QTest::mouseClick(w->findChild<QWidget*>(where), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(Control<QSpinBox>(w, "spedCryptDepth")->hasFocus());
    }
};

// Supplies main() with an application object and runs the slots. The moc output is included after
// the class because a class with Q_OBJECT in a source file needs its generated code in the same
// unit.
QTEST_MAIN(TestFiles)
#include "tst_files.moc"
