// The editor view on its own: how file bytes become text, what a snapshot writes back, how a
// large or odd file shows, and the errors of reading and writing.
#include "mainwindow/EditorView.h"
#include "mainwindow/FileErrors.h"
#include "testsupport/widgets/Controls.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvaran;
using tolvaran::test::Control;

namespace {

// A file that cannot be opened gives the marker text instead of an empty array, so a missing file
// never compares equal to an empty one and the failed comparison shows why.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// QVERIFY and QCOMPARE return from this helper only: a failed write marks the test as failed, but
// the calling test runs on. The file closes when f goes out of scope, so the bytes can be read as
// soon as the call returns.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The view takes a path as bytes in the encoding of the file system, not as a QString.
std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

class TestEditorView : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // One folder serves the whole class, so files left by one row are still there for the next.
    // Tests that reuse a name such as "in" write it anew first, and WriteAll truncates.
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  private Q_SLOTS:
    // If this check fails, Qt Test runs none of the tests, which would otherwise fail one by one
    // for want of a folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void unedited_snapshot_writes_back_the_loaded_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addRow("utf8 lf") << QByteArray("Grüße\nzwei\n")
                                 << QString::fromUtf8("Grüße\nzwei\n");
        QTest::addRow("utf8 crlf")
            << QByteArray("Grüße\r\nzwei") << QString::fromUtf8("Grüße\nzwei");
        // The literal is split after \xdf because a hex escape takes every hex digit that follows,
        // and the "e" is one. The byte 0x80 is the euro sign in Windows-1252.
        QTest::addRow("1252 lf") << QByteArray("Gr\xfc\xdf"
                                               "e \x80\n")
                                 << QString::fromUtf8("Grüße €\n");
        QTest::addRow("1252 crlf")
            << QByteArray("\xc4rger\r\nEnde\r\n") << QString::fromUtf8("Ärger\nEnde\n");
        // The text shown has the same line end three times, where the file has CR LF, LF and CR.
        // The snapshot therefore cannot be built from the text alone.
        QTest::addRow("mixed line ends")
            << QByteArray("a\r\nb\nc\rd") << QString("a\nb\nc\nd"); // a lone CR breaks the line too
        // Whatever the editor shows for the byte-order mark, its three bytes must come back in the
        // snapshot.
        QTest::addRow("utf8 bom") << QByteArray("\xef\xbb\xbfhi")
                                  << QString::fromUtf8("\xef\xbb\xbfhi");
        // The lengths are given because a literal alone would end at the NUL: 10 bytes in the
        // file, 12 in the expected UTF-8, where 0xFF (ÿ) and 0x81 take two bytes each.
        // Windows-1252 assigns no character to 0x81, so it shows as U+0081 and still has to be
        // written back as one byte.
        QTest::addRow("binary with nul") << QByteArray("ab\0cd\x01\x1b\xff\x81z", 10)
                                         << QString::fromUtf8("ab\0cd\x01\x1bÿ\xc2\x81z", 12);
        QTest::addRow("empty") << QByteArray() << QString();
    }
    // Loads and saves without an edit in between. The text is compared through toRawText, which
    // leaves characters as they are but parts lines with U+2029, hence the replacement by a line
    // feed.
    void unedited_snapshot_writes_back_the_loaded_bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        WriteAll(path("in"), bytes);
        QPlainTextEdit editor;
        EditorView& view = EditorView::of(&editor);
        view.load(Bytes(path("in")));
        // Nothing is cut at a NUL or a control character.
        QCOMPARE(editor.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'), shown);
        QVERIFY(!editor.isReadOnly());
        view.saveSnapshot(Bytes(path("out.txt")));
        QCOMPARE(ReadAll(path("out.txt")), bytes);
    }

    void edited_snapshot_keeps_encoding_and_line_ends_data() {
        QTest::addColumn<QByteArray>("loaded");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("saved");
        // The euro sign exists in Windows-1252, so it is saved as the single byte 0x80 after the
        // untouched 0xE4, and CR LF stays.
        QTest::addRow("1252 stays 1252")
            << QByteArray("x\r\n\xe4") << QString::fromUtf8("€") << QByteArray("x\r\n\xe4\x80");
        // Windows-1252 has no ł, so the whole text changes to UTF-8: the loaded 0xE4 becomes C3 A4
        // and ł becomes C5 82. The line end is still CR LF.
        QTest::addRow("1252 beyond its page becomes utf8")
            << QByteArray("x\r\n\xe4") << QString::fromUtf8("ł") << QByteArray("x\r\nä\xc5\x82");
        QTest::addRow("utf8 stays utf8")
            << QByteArray("\xc3\xa4\n") << QString::fromUtf8("ö") << QByteArray("ä\nö");
        // QPlainTextEdit::toPlainText turns U+00A0 into a plain space, so a snapshot taken from it
        // would lose the character. The loaded text is pure ASCII and counts as UTF-8, which gives
        // C2 A0 and not a lone A0.
        QTest::addRow("no-break space kept")
            << QByteArray("a\n") << QString::fromUtf8("\u00a0") << QByteArray("a\n\xc2\xa0");
    }
    void edited_snapshot_keeps_encoding_and_line_ends() {
        QFETCH(QByteArray, loaded);
        QFETCH(QString, typed);
        QFETCH(QByteArray, saved);
        WriteAll(path("in"), loaded);
        QPlainTextEdit editor;
        EditorView& view = EditorView::of(&editor);
        view.load(Bytes(path("in")));
        // The expected bytes have the typed character after the loaded text, so the cursor must be
        // at the end before the insertion.
        editor.moveCursor(QTextCursor::End);
        editor.insertPlainText(typed);
        view.saveSnapshot(Bytes(path("out.txt")));
        QCOMPARE(ReadAll(path("out.txt")), saved);
    }

    void typing_then_undoing_writes_the_loaded_bytes() {
        const QByteArray bytes("\xe4\r\n");
        WriteAll(path("in"), bytes);
        QPlainTextEdit editor;
        EditorView& view = EditorView::of(&editor);
        view.load(Bytes(path("in")));
        editor.insertPlainText("zz");
        // The insertion is one undo step, so a single undo leads back to the loaded text.
        editor.undo();
        view.saveSnapshot(Bytes(path("out.txt")));
        QCOMPARE(ReadAll(path("out.txt")), bytes);
    }

    // A shortened view is read-only and says so; its snapshot is the whole file, also over the
    // file itself, and the next file that fits takes both away.
    void shortened_view_is_read_only_and_its_snapshot_is_the_whole_file_data() {
        // The first row grows in lines of 100 bytes until it is more than 5000 bytes over
        // kViewBytes. The second has one line three times the permitted length, and the 0xE4
        // behind it, which is no valid UTF-8 there, must still reach the snapshot.
        QTest::addColumn<QByteArray>("bytes");
        QByteArray line(99, 'x');
        line += '\n';
        QByteArray big;
        while (big.size() <= kViewBytes + 5000)
            big += line;
        QTest::addRow("over 4 MiB") << big;
        QTest::addRow("a long line") << QByteArray("kurz\n") +
                                            QByteArray(3 * kViewLineLength, 'y') +
                                            QByteArray("\nEnde\xe4\n");
    }
    void shortened_view_is_read_only_and_its_snapshot_is_the_whole_file() {
        QFETCH(QByteArray, bytes);
        WriteAll(path("big"), bytes);
        QPlainTextEdit editor;
        editor.resize(400, 300);
        // A child widget is visible only when its parents are, so without showing the editor the
        // checks of the label's isVisible would fail.
        editor.show();
        EditorView& view = EditorView::of(&editor);
        view.load(Bytes(path("big")));
        QVERIFY(editor.isReadOnly());
        QVERIFY(Control<QLabel>(&editor, "lblShortened")->isVisible());
        QVERIFY(Control<QLabel>(&editor, "lblShortened")
                    ->text()
                    .contains(QString::fromUtf8("schreibgeschützt")));
        QVERIFY(editor.isReadOnly());
        QVERIFY(editor.toPlainText().size() < bytes.size());
        // The notice is beside the text, not in it.
        QVERIFY(!editor.toPlainText().contains(Control<QLabel>(&editor, "lblShortened")->text()));
        // Real key events are needed here: read-only stops the user's keys, but not a call such as
        // insertPlainText.
        QTest::keyClicks(&editor, "getippt");
        QVERIFY(!editor.toPlainText().contains("getippt"));

        view.saveSnapshot(Bytes(path("whole.txt")));
        QCOMPARE(ReadAll(path("whole.txt")), bytes);
        // Here the file to copy is also the target. Emptying the target before the rest has been
        // read would lose the part that the editor does not hold.
        view.saveSnapshot(Bytes(path("big")));
        QCOMPARE(ReadAll(path("big")), bytes);

        WriteAll(path("small"), "klein");
        view.load(Bytes(path("small")));
        QVERIFY(!editor.isReadOnly());
        QVERIFY(!Control<QLabel>(&editor, "lblShortened")->isVisible());
        QVERIFY(!editor.isReadOnly());
    }

    // The file shown is gone or unreadable by the time of the snapshot: an error, and the
    // snapshot file keeps what it held.
    void snapshot_of_a_shortened_view_whose_file_is_gone_raises() {
        // Ten bytes over the limit are enough to shorten the view, so the rest of the text exists
        // only in the file.
        WriteAll(path("gone"), QByteArray(kViewBytes + 10, 'g'));
        WriteAll(path("kept.txt"), "alt");
        QPlainTextEdit editor;
        EditorView& view = EditorView::of(&editor);
        view.load(Bytes(path("gone")));
        QVERIFY(QFile::remove(path("gone")));
        // The expected error is that of opening the source, not of creating the target. The source
        // must be opened before the target is touched, or "alt" would be gone.
        QVERIFY_THROWS_EXCEPTION(EFOpenError, view.saveSnapshot(Bytes(path("kept.txt"))));
        QCOMPARE(ReadAll(path("kept.txt")), QByteArray("alt"));
    }

    // Things that are no files are not read: a pipe whose writer never writes would hold the
    // window for good. An alarm ends the test program should the load wait.
    void pipe_or_device_is_not_read_data() {
        QTest::addColumn<QString>("kind");
        QTest::addRow("pipe with a silent writer") << "pipe";
        QTest::addRow("endless device") << "device";
        QTest::addRow("folder") << "folder";
    }
    void pipe_or_device_is_not_read() {
        QFETCH(QString, kind);
        QString shown = "/dev/zero";
        int writer = -1;
        if (kind == "pipe") {
            shown = path("pipe");
            QCOMPARE(::mkfifo(QFile::encodeName(shown).constData(), 0600), 0);
            // Opened for reading and writing, a pipe on Linux does not wait for the other end, as
            // opening it for writing alone would. As long as this descriptor is open, a reader
            // gets neither data nor an end of file.
            writer = ::open(QFile::encodeName(shown).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(writer >= 0);
        } else if (kind == "folder") {
            shown = m_dir.path();
        }
        QPlainTextEdit editor;
        editor.setPlainText("vorher");
        EditorView& view = EditorView::of(&editor);
        ::alarm(30);
        view.load(Bytes(shown));
        ::alarm(0);
        if (writer >= 0)
            ::close(writer);
        // The editor is never shown in this test, so isVisible would be false in any case;
        // isHidden tells whether the label itself was hidden.
        QVERIFY(!Control<QLabel>(&editor, "lblShortened")->isHidden());
        QVERIFY(editor.toPlainText().isEmpty());
        QVERIFY(Control<QLabel>(&editor, "lblShortened")
                    ->text()
                    .contains(QString::fromUtf8("Keine gewöhnliche Datei")));
        // Unlike a shortened view, this one stays editable although the notice is up.
        QVERIFY(!editor.isReadOnly());
    }

    void cut_through_a_character_stays_utf8() {
        // "ä" is two bytes; the limit falls between them.
        QByteArray bytes(kViewBytes - 1, 'a');
        // Line breaks at every 1000th byte keep the lines short, so that the size limit does the
        // cutting and not the limit on line length.
        bytes.replace(0, 1, "\n");
        for (qsizetype i = 1000; i < bytes.size(); i += 1000)
            bytes[i] = '\n';
        bytes += "\xc3\xa4tail";
        // The first kViewBytes bytes end with 0xC3, the first half of "ä". Taken as an error, that
        // lone byte would turn the whole view into Windows-1252.
        const ViewText view = DecodeView(bytes.left(kViewBytes), true);
        QCOMPARE(view.encoding, TextEncoding::Utf8);
        QVERIFY(view.shortened);
        // The half character is left out of the bytes held: kViewBytes less one.
        QCOMPARE(view.bytes.size(), kViewBytes - 1);
    }

    void very_long_line_ends_the_view_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        // NUL is valid UTF-8, and this row has no line break at all.
        QTest::addRow("zeros") << QByteArray(3 * kViewLineLength, '\0') << TextEncoding::Utf8;
        QTest::addRow("1252") << QByteArray("ok\n") + QByteArray(3 * kViewLineLength, '\xe4')
                              << TextEncoding::Cp1252;
        // Each "ä" is one character but two bytes, so this row tells a limit in characters from
        // one in bytes: the view must hold 3 + 2 * kViewLineLength bytes.
        QByteArray umlauts("ok\n");
        for (qsizetype i = 0; i < 2 * kViewLineLength; ++i)
            umlauts += "\xc3\xa4";
        QTest::addRow("utf8") << umlauts << TextEncoding::Utf8;
    }
    void very_long_line_ends_the_view() {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        const ViewText view = DecodeView(bytes, false);
        QCOMPARE(view.encoding, encoding);
        QVERIFY(view.shortened);
        // With no line break lastIndexOf gives -1, so the last line starts at 0, as in the row of
        // zeros.
        const qsizetype lastLine = view.text.lastIndexOf(u'\n') + 1;
        QCOMPARE(view.text.size() - lastLine, kViewLineLength);
        // The bytes held are exactly those behind the text shown.
        QVERIFY(bytes.startsWith(view.bytes));
        // Decoding the held bytes again must give the same text, which would fail if they ended
        // inside a character or went beyond the text.
        QCOMPARE(DecodeView(view.bytes, false).text, view.text);
    }

    void unreadable_file_empties_the_editor_and_raises() {
        QPlainTextEdit editor;
        // Text put in beforehand shows that the failed load empties the editor and does not leave
        // the old file's text standing.
        editor.setPlainText("vorher");
        const std::string missing = Bytes(path("fehlt/nicht.txt"));
        try {
            EditorView::of(&editor).load(missing);
            QFAIL("no error");
        } catch (const EFOpenError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     "Kann Datei " + path("fehlt/nicht.txt") + QString::fromUtf8(" nicht öffnen"));
        }
        QVERIFY(editor.toPlainText().isEmpty());
    }

    void snapshot_that_cannot_be_written_raises_and_keeps_the_file_data() {
        QTest::addColumn<QString>("name");
        QTest::addRow("missing folder") << "nirgends/s.txt";
        QTest::addRow("read-only file") << "ro.txt";
        QTest::addRow("a folder") << "ordner";
    }
    void snapshot_that_cannot_be_written_raises_and_keeps_the_file() {
        QFETCH(QString, name);
        WriteAll(path("ro.txt"), "alt");
        // Without the write permission, opening the file for writing fails for an ordinary user.
        QVERIFY(QFile::setPermissions(path("ro.txt"), QFile::ReadOwner | QFile::ReadGroup));
        // The folder is left over from the first row on; mkdir then only returns false, which does
        // not matter here.
        QDir(m_dir.path()).mkdir("ordner");
        QPlainTextEdit editor;
        editor.setPlainText("neu");
        const QString target = m_dir.filePath(name);
        try {
            EditorView::of(&editor).saveSnapshot(Bytes(target));
            QFAIL("no error");
        } catch (const EFCreateError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     "Kann Datei " + target + QString::fromUtf8(" nicht erstellen"));
        }
        QCOMPARE(ReadAll(path("ro.txt")), QByteArray("alt"));
        QCOMPARE(editor.toPlainText(), "neu");
        // The next row writes ro.txt again through WriteAll, which needs the write permission
        // back.
        QFile::setPermissions(path("ro.txt"), QFile::ReadOwner | QFile::WriteOwner);
    }
};

QTEST_MAIN(TestEditorView)
#include "tst_editorview.moc"
