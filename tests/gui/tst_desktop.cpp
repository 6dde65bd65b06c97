// The window as a desktop application: Qt's own texts in German, files dropped on the window,
// and the names that screen readers announce.
#include "CodingFixture.h"
#include "dialogs/frmNo.h"
#include "engine/Paths.h"
#include "mainwindow/TfrmMainWin.h"
#include "testsupport/widgets/Controls.h"
#include "widgets/QtGerman.h"

#include <QAccessible>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvaran;
using tolvaran::test::Control;

namespace {

// Takes the caption by value, so the caller's text stays as it was, and removes each ampersand:
// "&Speichern" compares as "Speichern" wherever a translation puts the shortcut letter.
QString Bare(QString caption) {
    return caption.remove(QLatin1Char('&'));
}

// Encodes bytes rather than characters, so a name in any encoding survives: the bytes of
// "gr\xfc\xdf.txt" become "gr%FC%DF.txt". Slashes are exempt because they separate the folders.
// The path must be absolute, since its leading slash ends the empty host part. The closing CRLF is
// the line end of text/uri-list, which lets two results be joined into a list of two files.
QByteArray FileUri(const QByteArray& path) {
    return "file://" + path.toPercentEncoding("/") + "\r\n";
}

// What a drag from a file manager or another program carries.
std::unique_ptr<QMimeData> Mime(const QByteArray& uriList, const QString& text = {}) {
    auto mime = std::make_unique<QMimeData>();
    // Null and empty differ here: a null argument leaves its format out of the data, an empty one
    // would still set it.
    if (!uriList.isNull())
        mime->setData(QStringLiteral("text/uri-list"), uriList);
    if (!text.isNull())
        mime->setText(text);
    return mime;
}

// Drags `mime` onto the middle of `target` and drops it there, as the window system delivers
// it. Returns whether the drop was taken.
bool DragAndDrop(QWidget* target, const QMimeData& mime) {
    const QPoint middle = target->rect().center();
    // Drag events start out ignored, so an event that no widget handles counts as refused. The
    // enter event has to go first, because Qt remembers the widget that accepted it and delivers
    // the drop there.
    QDragEnterEvent enter(middle, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, so no drop event is sent after it and the caller gets false.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(middle), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Never returns null: a widget without an interface ends the whole run through qFatal, so callers
// can use the result directly. Qt keeps ownership of the interface, and callers must not delete
// it.
QAccessibleInterface* Accessible(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr)
        qFatal("no accessible interface for %s", qPrintable(widget->objectName()));
    return face;
}

// The controls of a window a user can reach or read: buttons, fields, the editor, the bar.
QList<QWidget*> Controls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // findChildren goes down into child windows too, so a dialog that belongs to the main
        // window would otherwise be counted with it. The line edit inside a spin box is left out
        // because the spin box itself stands for it.
        if (w->window() != window || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        // The casts also match derived classes: QAbstractButton covers tool buttons, radio buttons
        // and check boxes.
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QProgressBar*>(w) || qobject_cast<QGroupBox*>(w))
            controls.append(w);
    }
    return controls;
}

} // namespace

// Every test runs between init() and cleanup(), so each one, and each data row of drops(), gets
// its own start() and stop() from the fixture. QObject has to stay the first base class, as moc
// demands.
class TstDesktop : public QObject, public tolvaran::test::CodingFixture {
    Q_OBJECT

    QByteArray make(const QByteArray& name, const QByteArray& bytes) {
        const QByteArray path = QFile::encodeName(folder->path()) + '/' + name;
        // Raw bytes, so that names which are no UTF-8 can be made too.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A short write counts as a failure too, because the number of bytes written must equal
        // the size. Empty content passes, since 0 equals 0.
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("cannot write fixture");
        ::close(fd);
        return path;
    }

  private Q_SLOTS:
    // Runs once, ahead of all tests, because widgets usually take their texts when they are built.
    // If it fails, Qt Test skips all the test functions.
    void initTestCase() { QVERIFY(LoadQtGerman(*QCoreApplication::instance())); }

    void init() { start(); }
    void cleanup() { stop(); }

    void qt_texts_are_german() {
        QFileDialog dialog(nullptr, QStringLiteral("x"));
        // A native dialog of the platform need not contain the QDialogButtonBox that is searched
        // for below.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        // The accept mode decides which button exists: Open in one mode, Save in the other.
        // button() returns null for a button that is absent, so the mode must be set before the
        // button is asked for.
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        QCOMPARE(Bare(buttons->button(QDialogButtonBox::Open)->text()), QString("Öffnen"));
        QCOMPARE(Bare(buttons->button(QDialogButtonBox::Cancel)->text()), QString("Abbrechen"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(Bare(buttons->button(QDialogButtonBox::Save)->text()), QString("Speichern"));
        // The editor's context menu too.
        std::unique_ptr<QMenu> menu(
            Control<QPlainTextEdit>(window, "txtMain")->createStandardContextMenu());
        QStringList entries;
        // Qt puts the shortcut behind a tab in the action's text, so only the part before it is
        // compared: "&Einfügen\tStrg+V" would become "Einfügen".
        for (const QAction* action : menu->actions())
            entries << Bare(action->text()).section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(entries.contains("Einfügen"), qPrintable(entries.join(", ")));
    }

    // The program's file dialogs show sizes, dates and file types in German, also when the
    // system's locale is another (the tests run under C.UTF-8).
    void file_dialog_details_are_german() {
        make("brief.txt", QByteArray(75, 'x'));
        // One size on each side of the unit change: 75 stays in bytes, while 1700000 / 1048576 =
        // 1.621 must appear as "1,62 MiB", with a decimal comma.
        make("gross.bin", QByteArray(1700000, 'y'));
        QFileDialog* dialog = Control<QFileDialog>(window, "dlgOpen");
        dialog->setDirectory(folder->path());
        dialog->show();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view);
        // Returns the texts of all columns for the entry with this name, or an empty list while
        // the model does not have it. Model and root are read again on each call, because the rows
        // arrive while the test is already waiting.
        auto row = [&](const QString& name) {
            QStringList columns;
            const QAbstractItemModel* model = view->model();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < model->rowCount(root); ++r) {
                if (model->index(r, 0, root).data().toString() != name)
                    continue;
                for (int c = 0; c < model->columnCount(root); ++c)
                    columns << model->index(r, c, root).data().toString();
            }
            return columns;
        };
        // The file system model reads the folder in the background, so the check is repeated until
        // the row has its four columns: name, size, type and date. Indexing the lists below relies
        // on this.
        QTRY_COMPARE(row("brief.txt").size(), 4);
        QTRY_COMPARE(row("gross.bin").size(), 4);
        const QStringList small = row("brief.txt");
        QCOMPARE(small[1], QStringLiteral("75 Bytes"));
        QCOMPARE(row("gross.bin")[1], QStringLiteral("1,62 MiB"));
        // The expected date is taken from the file itself, so the check holds at any time and in
        // any time zone.
        const QDateTime modified = QFileInfo(folder->filePath("brief.txt")).lastModified();
        QCOMPARE(small[3], modified.toString(QStringLiteral("dd.MM.yy HH:mm")));
        // The exact German wording is left open: "Textdokument" would pass, while "plain text
        // document" fails on both conditions, as the search is case-sensitive.
        QVERIFY2(small[2].contains(QStringLiteral("Text")) && !small[2].contains("document"),
                 qPrintable(small[2]));
        QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(),
                 QString::fromUtf8("Größe"));
        // Every detail shows whole: no column is narrower than its widest text.
        for (const int column : {1, 2, 3})
            QVERIFY2(view->columnWidth(column) >=
                         static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column),
                     qPrintable(QString::number(column)));
        // At the dialog's own size every column shows whole, the last ("Änderungsdatum") too.
        const QHeaderView* header = view->header();
        // The right edge of the date column in viewport coordinates. If it lies beyond the
        // viewport's width, the user would have to scroll sideways to read the date.
        const int end = header->sectionViewportPosition(3) + header->sectionSize(3);
        // The names keep room beside them.
        QVERIFY(header->sectionSize(0) >= header->sectionSize(3));
        QVERIFY2(end <= view->viewport()->width(),
                 qPrintable(QString("%1 > %2").arg(end).arg(view->viewport()->width())));
        dialog->hide();
    }

    // A German number format does not make the depth field read "1.000" as a thousand.
    void depth_field_keeps_its_integer_rule() {
        // A precondition: the point is the thousands separator in German numbers, so under another
        // language the checks below would prove nothing.
        QCOMPARE(QLocale().language(), QLocale::German);
        QSpinBox* field = Control<QSpinBox>(window, "spedCryptDepth");
        field->setFocus();
        field->selectAll();
        // The text is typed key by key, so the field's own input rules apply. "1.000" must leave
        // 1, while "1000" below must give 1000, which shows that the range allows a thousand and
        // only the dot makes the difference.
        QTest::keyClicks(field, "1.000");
        QCOMPARE(window->CryptDepth(), 1);
        field->selectAll();
        QTest::keyClicks(field, "1000");
        QCOMPARE(window->CryptDepth(), 1000);
        // Leaving the field ends the editing, the moment at which a spin box may rewrite its text.
        // It must not turn into "1.000" then.
        Control<QCheckBox>(window, "chkSynchro")->setFocus(Qt::TabFocusReason);
        QCOMPARE(field->text(), QStringLiteral("1000"));
    }

    // Crosses ten kinds of data with three targets, which makes 30 rows with names like "file on
    // window". A kind added here also needs an entry of the same spelling in the map in drops(),
    // because a missing key would give empty data there without any message.
    void drops_data() {
        QTest::addColumn<QString>("kind");  // what is dragged
        QTest::addColumn<QString>("where"); // the widget it is dropped on
        QTest::addColumn<bool>("becomesSource");
        const std::pair<const char*, bool> kinds[] = {
            {"file", true},     {"file+text", true},  {"non-utf8", true}, {"localhost", true},
            {"folder", false},  {"two files", false}, {"http", false},    {"other host", false},
            {"missing", false}, {"fifo", false},
        };
        for (const char* where : {"window", "editor", "depth"})
            for (const auto& [kind, taken] : kinds)
                QTest::addRow("%s on %s", kind, where) << kind << where << taken;
    }
    // Starts each row with a source already chosen, so that a refused drop can be told from one
    // that clears or half changes the state. After an accepted drop, source, label, title and
    // editor must all show the new file; after a refused one, all four must be as before.
    void drops() {
        QFETCH(QString, kind);
        QFETCH(QString, where);
        QFETCH(bool, becomesSource);
        // A source chosen before, shown in the editor.
        const QByteArray before = make("vorher.txt", "vorher\n");
        window->StartupSource(before.constData());
        QCOMPARE(Control<QPlainTextEdit>(window, "txtMain")->toPlainText(), QString("vorher\n"));
        const QString captionBefore = window->windowTitle();

        const QByteArray letter = make("brief.txt", "Guten Tag\n");
        // The two bytes are no valid UTF-8, so this path survives only if it is handled as bytes
        // throughout. A hex escape takes in every hex digit that follows, so the next character
        // after it must not be one.
        const QByteArray odd = make("gr\xfc\xdf.txt", "Gru\xdf\n"); // Windows-1252 name
        const QByteArray directory = QFile::encodeName(folder->path());
        const QByteArray fifo = QFile::encodeName(folder->filePath("rohr"));
        // Opening a pipe for reading normally blocks until something writes to it, so a drop that
        // simply opened this path would hang. mkfifo fails if the name exists, hence each row
        // needs a fresh folder.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // The "localhost" entry also covers a list without a closing line end. Refused kinds have
        // an empty expected path, which is not read, as their branch compares with the earlier
        // source.
        const QMap<QString, std::pair<QByteArray, QByteArray>> dragged = {
            // kind -> (uri-list, the path expected as source)
            {"file", {FileUri(letter), letter}},
            {"file+text", {FileUri(letter), letter}},
            {"non-utf8", {FileUri(odd), odd}},
            {"localhost", {"file://localhost" + letter.toPercentEncoding("/"), letter}},
            {"folder", {FileUri(directory), {}}},
            {"two files", {FileUri(letter) + FileUri(odd), {}}},
            {"http", {"http://example.org/brief.txt\r\n", {}}},
            {"other host", {"file://rechner2" + letter.toPercentEncoding("/"), {}}},
            {"missing", {FileUri(letter + ".weg"), {}}},
            {"fifo", {FileUri(fifo), {}}},
        };
        const auto [uris, expected] = dragged.value(kind);
        // Only "file+text" also carries the path as plain text. It must still count as a file, and
        // the path must not be inserted as text.
        const auto mime = Mime(uris, kind == "file+text" ? QString::fromUtf8(letter) : QString());
        // The drop goes to the innermost widget under the mouse: the editor's viewport, or the
        // line edit inside the spin box. Text widgets take dropped text by themselves, which makes
        // these two the places where an address could end up as typed text.
        QWidget* target =
            where == "window" ? static_cast<QWidget*>(window.get())
            : where == "editor"
                ? Control<QPlainTextEdit>(window, "txtMain")->viewport()
                : Control<QSpinBox>(window, "spedCryptDepth")->findChild<QLineEdit*>();
        QVERIFY(target);

        QCOMPARE(DragAndDrop(target, *mime), becomesSource);
        if (becomesSource) {
            // Compared as bytes, so that a lossy conversion of the non-UTF-8 name would show up.
            QCOMPARE(QByteArray::fromStdString(window->strSource), expected);
            QCOMPARE(Control<QLabel>(window, "lblSource")->text(),
                     QString::fromStdString(FileNameDisplay(expected.toStdString())));
            // prepend() changes the temporary copy that text() returns, not the label.
            QVERIFY(window->windowTitle().startsWith(
                Control<QLabel>(window, "lblSource")->text().prepend(" Tolvaran 3.0d - ")));
            QVERIFY(Control<QPlainTextEdit>(window, "txtMain")
                        ->toPlainText()
                        .startsWith(kind == "non-utf8" ? "Gruß" : "Guten"));
            // hasFocus() is false for every widget of an inactive window, so the focus is checked
            // only if the window system has activated this one.
            QVERIFY(Control<QPlainTextEdit>(window, "txtMain")->hasFocus() ||
                    !window->isActiveWindow());
        } else {
            QCOMPARE(QByteArray::fromStdString(window->strSource), before);
            QCOMPARE(Control<QLabel>(window, "lblSource")->text(), QString("vorher.txt"));
            QCOMPARE(window->windowTitle(), captionBefore);
            QCOMPARE(Control<QPlainTextEdit>(window, "txtMain")->toPlainText(),
                     QString("vorher\n"));
        }
        QCOMPARE(Control<QSpinBox>(window, "spedCryptDepth")->value(),
                 1); // no address ends up as typed text
    }

    void no_drop_while_a_modal_box_waits() {
        const QByteArray letter = make("brief.txt", "Guten Tag\n");
        QDialog box(window.get());
        box.setModal(true);
        // show() returns at once, unlike exec(), so the test can go on while the box is modal.
        box.show();
        QVERIFY(QApplication::activeModalWidget() == &box);
        const auto mime = Mime(FileUri(letter));
        QVERIFY(!DragAndDrop(Control<QPlainTextEdit>(window, "txtMain")->viewport(), *mime));
        QVERIFY(window->strSource.empty());
        box.hide();
        // The same data on the same target is taken once the box is hidden, so the refusal above
        // was due to the box and not to the data.
        QVERIFY(DragAndDrop(Control<QPlainTextEdit>(window, "txtMain")->viewport(), *mime));
        QCOMPARE(QByteArray::fromStdString(window->strSource), letter);
    }

    void text_dropped_on_the_editor_is_inserted() {
        Control<QPlainTextEdit>(window, "txtMain")->setPlainText(QStringLiteral("Anfang"));
        // The null list leaves text/uri-list out, so this is plain text without a file.
        const auto mime = Mime(QByteArray(), QStringLiteral("eingefügt"));
        QVERIFY(DragAndDrop(Control<QPlainTextEdit>(window, "txtMain")->viewport(), *mime));
        // Only the presence of the text is checked, since the place where it goes in depends on
        // the drop position.
        QVERIFY2(Control<QPlainTextEdit>(window, "txtMain")->toPlainText().contains("eingefügt"),
                 qPrintable(Control<QPlainTextEdit>(window, "txtMain")->toPlainText()));
        QVERIFY(window->strSource.empty());
        QCOMPARE(Control<QLabel>(window, "lblSource")->text(), QString(" keine Datei "));
    }

    // Works in two passes: first every control in the main window and both dialogs must have some
    // name without an ampersand, then selected controls must have exactly the given one.
    void every_control_has_a_german_name() {
        for (QWidget* form :
             {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(dialog(true)),
              static_cast<QWidget*>(dialog(false))}) {
            const QList<QWidget*> controls = Controls(form);
            // Guards against an empty list, with which the loop below would pass without checking
            // anything.
            QVERIFY(controls.size() >= 3);
            for (QWidget* control : controls) {
                const QString name = Accessible(control)->text(QAccessible::Name);
                QVERIFY2(!name.trimmed().isEmpty() && !name.contains('&'),
                         qPrintable(control->objectName()));
            }
        }
        const struct {
            QWidget* control;
            const char* name;
        } named[] = {
            {Control<QToolButton>(window, "cmdCrypt"), "verschlüsseln"},
            {Control<QSpinBox>(window, "spedCryptDepth"), "Schlüssel-Tiefe"},
            {Control<QRadioButton>(window, "chkShowNone"), "Editor zeigt keine Datei"},
            {Control<QCheckBox>(window, "chkSynchro"), "synchron"},
            {Control<QProgressBar>(window, "barProgress"), "Fortschritt"},
            {Control<QPlainTextEdit>(window, "txtMain"), "Editor"},
            {codeField(dialog(true)), "Verschlüsselungs-Code"},
            {codeField(dialog(false)), "Entschlüsselungs-Code"},
        };
        for (const auto& [control, name] : named)
            QCOMPARE(Accessible(control)->text(QAccessible::Name), QString::fromUtf8(name));
        // Captions that do not say it all have a description: the hint.
        QCOMPARE(
            Accessible(Control<QCheckBox>(window, "chkProgress"))->text(QAccessible::Description),
            QString("Fortschrittsanzeigen ausschalten, um mehr Geschwindigkeit zu erreichen"));
        QVERIFY(!Accessible(okButton(dialog(false)))->text(QAccessible::Description).isEmpty());
        // This state tells a screen reader that the field holds a password, so that it does not
        // read the typed code aloud.
        QVERIFY(Accessible(codeField(dialog(true)))->state().passwordEdit);
    }

    // A screen reader meets the main window as the program's window (a frame), not as a filler.
    void main_window_is_a_window_for_screen_readers() {
        QCOMPARE(Accessible(window.get())->role(), QAccessible::Window);
        // The counterpart: a dialog must keep its own role and not be announced like the main
        // window.
        QCOMPARE(Accessible(dialog(true))->role(), QAccessible::Dialog);
    }

    void depth_field_is_tied_to_its_label() {
        QAccessibleInterface* depth = Accessible(Control<QSpinBox>(window, "spedCryptDepth"));
        // Yields pairs of an interface and a relation. Qt usually derives this one from a label's
        // buddy, so the label must name the depth field as its buddy. Exactly one is expected, as
        // a second label would make the announcement ambiguous.
        const auto labels = depth->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.constFirst().first->object(), Control<QLabel>(window, "Label4"));
    }

    void editor_tells_which_file_it_shows() {
        const QByteArray source = make("brief.txt", "Guten Tag\n");
        const QByteArray target = make("ziel.tol", "xyz\n");
        // The paths are set directly, past the program's own ways of choosing a file, so nothing
        // on the screen changes before RefreshDisplay().
        window->strSource = source.toStdString();
        window->strTarget = target.toStdString();
        window->RefreshDisplay(); // as choosing the files does; selecting the shown view again does
                                  // not
        const struct {
            QRadioButton* view;
            const char* name;
            const char* description;
        } views[] = {
            {Control<QRadioButton>(window, "chkShowSource"), "Editor: brief.txt",
             "zeigt die Quell-Datei brief.txt"},
            {Control<QRadioButton>(window, "chkShowTarget"), "Editor: ziel.tol",
             "zeigt die Ziel-Datei ziel.tol"},
            {Control<QRadioButton>(window, "chkShowNone"), "Editor", "zeigt keine Datei"},
        };
        // The order matters: chkShowNone comes last, so its round also proves that the file name
        // of the view before is taken out of the name and description again.
        for (const auto& [view, name, description] : views) {
            view->click();
            QAccessibleInterface* editor = Accessible(Control<QPlainTextEdit>(window, "txtMain"));
            QCOMPARE(editor->text(QAccessible::Name), QString(name));
            QCOMPARE(editor->text(QAccessible::Description), QString(description));
        }
        // A shown file that is gone leaves the editor empty, and it says so.
        Control<QRadioButton>(window, "chkShowTarget")->click();
        // The target view stays selected while its file disappears, so the name must follow what
        // the editor really shows: "Editor: ziel.tol" falls back to "Editor" at the next refresh.
        QVERIFY(QFile::remove(QString::fromUtf8(target)));
        window->RefreshDisplay();
        QCOMPARE(Accessible(Control<QPlainTextEdit>(window, "txtMain"))->text(QAccessible::Name),
                 QString("Editor"));
    }
};

// Creates the application object and then runs the test slots. The include after it is needed
// because a Q_OBJECT class defined in a .cpp file gets its moc code only that way.
QTEST_MAIN(TstDesktop)
#include "tst_desktop.moc"
