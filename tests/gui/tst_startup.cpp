// The main window as a user meets it at start: its state, its controls, the information box,
// the error report, the depth field, and how the program ends.
#include "dialogs/frmNo.h"
#include "engine/Errors.h"
#include "mainwindow/FileErrors.h"
#include "mainwindow/TfrmMainWin.h"
#include "support/ModalBox.h"
#include "testsupport/widgets/Controls.h"
#include "widgets/ErrorReport.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QtTest>

using namespace tolvaran;
using tolvaran::test::AnswerNextBox;
using tolvaran::test::Control;

namespace {

// Child processes run the window in a process of their own and report how it ended.
constexpr char kChildVariable[] = "TST_STARTUP_CHILD";

// Runs in the child process that ending_gives_status_zero starts. Mode "exit" clicks cmdExit and
// any other mode closes the window. The event loop's result is returned through main as the exit
// code of the process, so the parent can read how the window ended.
int RunChild(const QByteArray& mode) {
    TfrmMainWin window;
    window.show();
    // Both paths and a code are set first, so the ending is tried with a window that holds values,
    // not one in its empty start state.
    window.strSource = "/tmp/quelle.bin";
    window.strTarget = "/tmp/ziel.bin";
    window.SetCode("geheim");
    QDialog other; // stands for an open code dialog, which must not keep the program alive
    other.show();
    // A zero timer fires once exec() runs its loop. Ending the window directly here would come
    // before the loop exists, and a quit request made then is lost. Capturing by reference is
    // sound because exec() runs inside this function, while window and mode still live.
    QTimer::singleShot(0, [&] {
        if (mode == "exit")
            QTest::mouseClick(Control<QToolButton>(&window, "cmdExit"), Qt::LeftButton);
        else
            window.close();
    });
    // The guard's 5 seconds lie well inside the parent's 30, so a window that never ends the
    // program is reported as exit code 3 and not as a child that had to be given up.
    QTimer::singleShot(5000, [] { QApplication::exit(3); }); // the end never came
    return QApplication::exec();
}

} // namespace

// QtTest calls init and cleanup around every row of every test, so no test sees fields, focus or
// options left by another. A slot ending in _data fills the table for the slot of the same name.
class TstStartup : public QObject {
    Q_OBJECT

  private:
    // Owned here and released in cleanup, so the window of one test is gone before init makes the
    // next.
    std::unique_ptr<TfrmMainWin> window;

    // Waits until the window is active, because QApplication::focusWidget() and key presses depend
    // on it. A QVERIFY that fails in a helper leaves just the helper, but as it runs within init,
    // QtTest then skips the test body.
    void showWindow() {
        window = std::make_unique<TfrmMainWin>();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

  private Q_SLOTS:
    void init() { showWindow(); }
    void cleanup() { window.reset(); }

    void start_state() {
        // The global must point to the window this test's init made, not to one from an earlier
        // test.
        QCOMPARE(frmMainWin, window.get());
        QCOMPARE(window->windowTitle(), QString(" Tolvaran 3.0d"));
        // The leading blank is part of the title. Later tests build run captions by appending to
        // GetTitle(), so it has to agree with the caption shown.
        QCOMPARE(window->GetTitle(), std::string(" Tolvaran 3.0d"));
        // 683 x 555 at 120 dpi, centred with its frame on the screen.
        QCOMPARE(window->size(), QSize(546, 444));
        // The frame is measured, not the client area, so that the title bar counts.
        // QRect::center() rounds down (a width of 546 from 0 gives 272, not 272.5), hence the
        // tolerance below: manhattanLength is |x| + |y|, so one pixel in all may be off.
        const QPoint off =
            window->frameGeometry().center() - window->screen()->availableGeometry().center();
        QVERIFY2(off.manhattanLength() <= 1,
                 qPrintable(QString("%1,%2").arg(off.x()).arg(off.y())));
        QCOMPARE(Control<QLabel>(window, "lblSource")->text(), QString(" keine Datei "));
        QCOMPARE(Control<QLabel>(window, "lblTarget")->text(), QString(" keine Datei "));
        QVERIFY(Control<QRadioButton>(window, "chkShowSource")->isChecked());
        QVERIFY(!Control<QRadioButton>(window, "chkShowNone")->isChecked() &&
                !Control<QRadioButton>(window, "chkShowTarget")->isChecked());
        QVERIFY(Control<QPlainTextEdit>(window, "txtMain")->toPlainText().isEmpty());
        // Value and text are checked apart: the text is what the user sees and what the depth
        // tests below type into, and it can differ from the value.
        QCOMPARE(Control<QSpinBox>(window, "spedCryptDepth")->value(), 1);
        QCOMPARE(Control<QSpinBox>(window, "spedCryptDepth")->text(), QString("1"));
        // The range starts at 1, yet a smaller number can still be typed. It stays until the focus
        // moves to another control, as depth_as_typed_until_the_field_is_left shows.
        QCOMPARE(Control<QSpinBox>(window, "spedCryptDepth")->minimum(), 1);
        QCOMPARE(Control<QSpinBox>(window, "spedCryptDepth")->maximum(), 2147483647);
        for (QCheckBox* option :
             {Control<QCheckBox>(window, "chkSynchro"), Control<QCheckBox>(window, "chkCodeAgain"),
              Control<QCheckBox>(window, "chkMinimized"),
              Control<QCheckBox>(window, "chkProgress")})
            QVERIFY2(!option->isChecked(), qPrintable(option->objectName()));
        // showPasses is the reverse of its checkbox: chkProgress switches the displays off, so an
        // unticked box means passes are shown. minimise follows chkMinimized directly.
        QVERIFY(!window->runNeeds().minimise && window->runNeeds().showPasses);
        QVERIFY(Control<QProgressBar>(window, "barProgress")->isVisible());
        QCOMPARE(Control<QProgressBar>(window, "barProgress")->value(), 0);
        QCOMPARE(Control<QProgressBar>(window, "barProgress")->minimum(), 0);
        QCOMPARE(Control<QProgressBar>(window, "barProgress")->maximum(), 100);
        QVERIFY(Control<QToolButton>(window, "cmdOpenTarget")->isEnabled() &&
                Control<QRadioButton>(window, "chkShowTarget")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), Control<QPlainTextEdit>(window, "txtMain"));
        QVERIFY(window->GetCode().empty());
        QVERIFY(window->blnSynchroNotice);
        // The labels above show " keine Datei " while the stored paths are empty, so the
        // placeholder must not find its way into the paths.
        QVERIFY(window->strSource.empty() && window->strTarget.empty());
        QCOMPARE(Control<QFileDialog>(window, "dlgOpen")->windowTitle(),
                 QString(" Quell-Datei auswählen"));
        QCOMPARE(Control<QFileDialog>(window, "dlgSave")->windowTitle(),
                 QString(" Ziel-Datei auswählen"));
        QCOMPARE(Control<QFileDialog>(window, "dlgSpeichern")->windowTitle(),
                 QString("Editor-Text in Datei speichern"));
    }

    // The row's tag is the object name by which controls() finds the widget, so a new row needs no
    // further column. Captions and hints are compared exactly, with their blanks and ampersands.
    void controls_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        const QString depth = "Anzahl der Ver-/Entschlüsselungsdurchgänge";
        const QString view = "wählen Sie, welche Datei im Editor dargestellt werden soll";
        QTest::newRow("cmdCrypt") << "&verschlüsseln"
                                  << "Verschlüsselung beginnen";
        QTest::newRow("cmdDecrypt") << "&entschlüsseln"
                                    << "Entschlüsselung starten";
        QTest::newRow("Panel6") << "" << depth;
        QTest::newRow("Label4") << "Schlüssel-Tiefe" << depth;
        // For the spin box the caption is its displayed text, here the start depth.
        QTest::newRow("spedCryptDepth") << "1" << depth;
        QTest::newRow("cmdInfo") << "&Information"
                                 << "Informationen zu Programm und Author";
        QTest::newRow("cmdExit") << "&Beenden"
                                 << "Programm beenden";
        QTest::newRow("Panel1") << ""
                                << "Quell-Datei";
        QTest::newRow("cmdOpenSource") << "&Quelle wählen"
                                       << "Quell-Datei wählen";
        QTest::newRow("lblSource") << " keine Datei "
                                   << "";
        QTest::newRow("Panel2") << ""
                                << "Ziel-datei";
        QTest::newRow("cmdOpenTarget") << "&Ziel wählen"
                                       << "Ziel-Datei wählen";
        QTest::newRow("lblTarget") << " keine Datei "
                                   << "";
        // Rows with two empty texts still check something: the widget exists under this name, is
        // visible and has no tooltip.
        QTest::newRow("Panel4") << ""
                                << "";
        QTest::newRow("GroupBox1") << " Editor " << view;
        QTest::newRow("chkShowNone") << " &0 keine" << view;
        QTest::newRow("chkShowSource") << " &1 Quelle" << view;
        QTest::newRow("chkShowTarget") << " &2 Ziel" << view;
        QTest::newRow("cmdSnapshot") << "&snapshot"
                                     << "speichert Text im Editor als Datei";
        QTest::newRow("GroupBox2") << " Optionen "
                                   << "";
        QTest::newRow("chkSynchro") << " s&ynchron"
                                    << "identische Quell- und Ziel-Datei verwenden";
        QTest::newRow("chkCodeAgain")
            << " &Codes behalten"
            << "codes weiterverwenden (keine erneute Aufforderung zur Eingabe)";
        QTest::newRow("chkMinimized") << " &minimiert"
                                      << "Aktionen minimiert ausführen";
        QTest::newRow("chkProgress")
            << " schne&ll"
            << "Fortschrittsanzeigen ausschalten, um mehr Geschwindigkeit zu erreichen";
        QTest::newRow("pnlButtons") << ""
                                    << "";
        QTest::newRow("Panel3") << ""
                                << "";
        QTest::newRow("Panel5") << ""
                                << "";
        QTest::newRow("txtMain") << ""
                                 << "";
        QTest::newRow("barProgress") << ""
                                     << "zeigt aktuellen Status von Dateioperationen";
    }

    void controls() {
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        auto* control = window->findChild<QWidget*>(QTest::currentDataTag());
        // Must come before the first use of control: a name that is not found gives a null
        // pointer, and QVERIFY leaves the test here.
        QVERIFY(control != nullptr);
        QVERIFY(control->isVisible());
        QCOMPARE(control->toolTip(), hint);
        // Stays empty for kinds not asked for below, such as plain frames, the editor and the
        // progress bar. Their rows therefore expect an empty caption, even if the widget shows a
        // text of its own.
        QString shown;
        // QAbstractButton takes in the tool buttons, the radio buttons and the checkboxes in one
        // step.
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            shown = button->text();
        else if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(control))
            shown = group->title();
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            shown = spin->text();
        QCOMPARE(shown, caption);
        // Speed buttons take no focus and show their own disabled image.
        if (auto* speed = qobject_cast<QToolButton*>(control)) {
            // focus_order relies on this: a speed button that accepted Tab would be an extra stop
            // in the circle.
            QCOMPARE(speed->focusPolicy(), Qt::NoFocus);
            const QIcon icon = speed->icon();
            QVERIFY(!icon.isNull());
            // The pixels of both modes are compared at the same size, since a QIcon that is not
            // null says nothing about whether its disabled picture looks different.
            QVERIFY(icon.pixmap(16, QIcon::Normal).toImage() !=
                    icon.pixmap(16, QIcon::Disabled).toImage());
        }
    }

    // The panels keep their sizes (120-dpi numbers times 0.8); extra room goes to the editor.
    void resize_feeds_the_editor() {
        // Taken before the resize, because the check is on growth: the whole 150 pixels must reach
        // the editor.
        const int editorHeight = Control<QPlainTextEdit>(window, "txtMain")->height();
        window->resize(window->width() + 200, window->height() + 150);
        // The layout may be applied later by the event loop, so the comparison is retried. Once it
        // holds, the sizes below can be read directly.
        QTRY_COMPARE(Control<QPlainTextEdit>(window, "txtMain")->height(), editorHeight + 150);
        // The results are rounded to the nearest pixel: 81 x 0.8 = 64.8 gives 65, 147 x 0.8 =
        // 117.6 gives 118, and 209 x 0.8 = 167.2 gives 167.
        QCOMPARE(Control<QFrame>(window, "pnlButtons")->height(), 65);        // 81
        QCOMPARE(Control<QFrame>(window, "Panel3")->height(), 118);           // 147
        QCOMPARE(Control<QFrame>(window, "Panel1")->width(), 167);            // 209
        QCOMPARE(Control<QFrame>(window, "Panel2")->width(), 169);            // 211
        QCOMPARE(Control<QProgressBar>(window, "barProgress")->height(), 23); // 29
        // Position and size are scaled number by number: 24 gives 19.2 and so 19, 8 gives 6.4 and
        // so 6, 97 gives 77.6 and so 78, and 65 gives exactly 52.
        QCOMPARE(Control<QToolButton>(window, "cmdCrypt")->geometry(),
                 QRect(19, 6, 78, 52)); // 24, 8, 97 x 65
        // Panel2 keeps its width of 169 and must still end at the window's right edge, so the 200
        // extra pixels have to go to its left.
        QCOMPARE(Control<QFrame>(window, "Panel2")->x() +
                     Control<QFrame>(window, "Panel2")->width(),
                 window->width());
        // In the same way Panel3 keeps its height and must still end at the window's bottom.
        QCOMPARE(Control<QFrame>(window, "Panel3")->y() +
                     Control<QFrame>(window, "Panel3")->height(),
                 window->height());
    }

    // A raised outer and a lowered inner bevel: from each edge inwards, the top and left
    // edges go light then dark, the bottom and right edges dark then light.
    void bevels_data() {
        QTest::addColumn<QString>("panel");
        for (const char* name : {"pnlButtons", "Panel1", "Panel2", "Panel4", "Panel5"})
            QTest::newRow(name) << name;
    }
    // Reads two pixels inwards at the middle of each side, well away from the corners, where light
    // and dark lines meet.
    void bevels() {
        QFETCH(QString, panel);
        auto* frame = window->findChild<QFrame*>(panel);
        QVERIFY(frame != nullptr);
        const QImage image = frame->grab().toImage();
        // The size is taken from the image, not from the frame, because the pixels are addressed
        // in the image and a grab on a scaled screen can be larger than the widget.
        const int w = image.width(), h = image.height();
        // qGray runs from 0 for black to 255 for white, so the larger value is the lighter line.
        auto grey = [&](int x, int y) { return qGray(image.pixel(x, y)); };
        const int midX = w / 2, midY = h / 2;
        // The comparisons are strict: a flat frame, whose two pixels have the same tone, fails.
        QVERIFY2(grey(0, midY) > grey(1, midY), "left");
        QVERIFY2(grey(midX, 0) > grey(midX, 1), "top");
        QVERIFY2(grey(w - 1, midY) < grey(w - 2, midY), "right");
        QVERIFY2(grey(midX, h - 1) < grey(midX, h - 2), "bottom");
    }

    // A disabled choose button shows its caption in the window's disabled colour, not in black.
    void disabled_choose_button_looks_disabled() {
        QToolButton* button = Control<QToolButton>(window, "cmdOpenTarget");
        // The darkest pixel of the caption, below the picture.
        auto darkestCaption = [button] {
            // Grabbed anew on every call, because the button's state changes between the two
            // measurements. grab() paints the widget itself, so no wait for a repaint is needed.
            const QImage image = button->grab().toImage();
            // Starts at white, so any darker pixel replaces it.
            int darkest = 255;
            // Starting at half the height leaves out the picture, whose dark pixels would
            // otherwise hide the tone of the caption.
            for (int y = image.height() / 2; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    darkest = std::min(darkest, qGray(image.pixel(x, y)));
            return darkest;
        };
        const int enabled = darkestCaption();
        button->setEnabled(false);
        const int disabled = darkestCaption();
        button->setEnabled(true);
        // Shows that the lower half really holds a dark caption. Without this, the next check
        // would also pass on an area with no text in it.
        QVERIFY2(enabled < 64, qPrintable(QString::number(enabled)));
        // The darkest pixel may lie up to 16 grey levels below the palette's disabled text colour.
        // If that colour had grey 160, for example, 144 would pass and a black caption would fail.
        QVERIFY2(
            disabled >=
                qGray(window->palette().color(QPalette::Disabled, QPalette::ButtonText).rgb()) - 16,
            qPrintable(QString::number(disabled)));
    }

    void focus_order_data() {
        QTest::addColumn<QString>("view");
        QTest::newRow("start") << "chkShowSource";
        QTest::newRow("none chosen") << "chkShowNone";
        QTest::newRow("target chosen") << "chkShowTarget";
    }

    // Tab goes through the view choice at its selected button only.
    void focus_order() {
        QFETCH(QString, view);
        auto* selected = window->findChild<QRadioButton*>(view);
        // Checking one button of the group unchecks the others, so the chosen one is the group's
        // single Tab stop.
        selected->setChecked(true);
        // The walk starts at the field that is also last in the list, so the seven steps make a
        // full circle.
        Control<QSpinBox>(window, "spedCryptDepth")->setFocus();
        const QList<QWidget*> expected = {selected,
                                          Control<QCheckBox>(window, "chkSynchro"),
                                          Control<QCheckBox>(window, "chkCodeAgain"),
                                          Control<QCheckBox>(window, "chkMinimized"),
                                          Control<QCheckBox>(window, "chkProgress"),
                                          Control<QPlainTextEdit>(window, "txtMain"),
                                          Control<QSpinBox>(window, "spedCryptDepth")};
        for (QWidget* next : expected) {
            // The key goes to whichever widget has the focus now, so each step goes on from the
            // one before. From txtMain, too, Tab has to move on to the depth field and not type a
            // tab character.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // Arrow keys move the view choice; Tab then leaves it from the new selection.
    void arrow_keys_move_the_view() {
        Control<QRadioButton>(window, "chkShowSource")->setFocus();
        // Down goes from the source button to the target button and selects it in the same step,
        // without a click or a press of the space bar.
        QTest::keyClick(Control<QRadioButton>(window, "chkShowSource"), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), Control<QRadioButton>(window, "chkShowTarget"));
        QVERIFY(Control<QRadioButton>(window, "chkShowTarget")->isChecked());
        // The next stop must be chkSynchro: the two unselected view buttons are passed over.
        QTest::keyClick(Control<QRadioButton>(window, "chkShowTarget"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control<QCheckBox>(window, "chkSynchro"));
    }

    // The depth box's panel and caption count as one click each; the field itself not at all.
    void depth_box_clicks() {
        // The spy counts from here on, so the sizes below are running totals: 1 after the caption,
        // 2 after the panel, and still 2 after the field.
        QSignalSpy clicks(window.get(), &TfrmMainWin::panel6Clicked);
        QTest::mouseClick(Control<QLabel>(window, "Label4"), Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
        // Without a point QTest clicks the widget's centre; (2, 2) picks a spot near the panel's
        // corner instead.
        QTest::mouseClick(Control<QFrame>(window, "Panel6"), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(clicks.size(), 2);
        // A mouse press that a child ignores is passed on to its parent, so a click on the field
        // could have counted as one on the panel.
        QTest::mouseClick(Control<QSpinBox>(window, "spedCryptDepth"), Qt::LeftButton);
        QCOMPARE(clicks.size(), 2);
    }

    void information_box() {
        // Has to be arranged before the click: a modal box keeps mouseClick from returning until
        // it is answered. Afterwards box holds what the box showed.
        auto box = AnswerNextBox("OK");
        QTest::mouseClick(Control<QToolButton>(window, "cmdInfo"), Qt::LeftButton);
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("Tolvaran 3.0d"));
        QCOMPARE(box->icon, QMessageBox::NoIcon);
        QCOMPARE(box->buttons, QStringList{"OK"});
        // Lines are parted by carriage returns alone, with none at the end. The split therefore
        // gives exactly 14 parts for 13 separators, and a trailing one would add an empty
        // fifteenth.
        QVERIFY(!box->text.contains('\n'));
        QVERIFY(!box->text.endsWith('\r'));
        const QStringList lines = box->text.split('\r');
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines[0], QString(" Tolvaran 3.0d"));
        QCOMPARE(lines[2], QString("Infos in Tolvaran.TXT"));
        QCOMPARE(lines[13], QString("English Version available"));
        for (int i = 0; i < lines.size(); ++i) {
            const bool empty = i == 1 || i == 3 || i == 5 || i == 7 || i == 9 || i == 12;
            QVERIFY2(lines[i].isEmpty() == empty, qPrintable(QString("line %1").arg(i + 1)));
        }
        QVERIFY(lines[4].contains("Tolvaran") && lines[6].contains("Tolvaran"));
        // Author and support point to the installed guide, which a user can reach.
        QVERIFY(lines[10].startsWith("Autor: siehe README.md in /"));
        // Just the start and the end of the path are fixed, as the part between depends on where
        // the program is installed. The slash after "in " demands an absolute path.
        QVERIFY(lines[11].startsWith("Support: siehe README.md in /"));
        QVERIFY(lines[10].endsWith("/share/doc/tolvaran") &&
                lines[11].endsWith("/share/doc/tolvaran"));
    }

    void error_report_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The expected text is built from the engine's own message, so the row checks that the
        // report shows that message and adds the full stop.
        QTest::newRow("file step") << 0 << QString::fromStdString(IoErrorText(2) + ".");
        // what() gives the text without its full stop, which the report adds here as well.
        QTest::newRow("memory") << 1 << QString::fromStdString(EOutOfMemory().what()) + ".";
        // Kind 2 has no branch in error_report and ends at its last throw, an int that carries no
        // message.
        QTest::newRow("unknown") << 2 << QString("Unbekannter Fehler.");
        // The tags must appear as typed. The check for plain text in error_report belongs to this
        // row: as rich text the name would show as a bold x.
        QTest::newRow("markup in a name") << 3 << QString("Kann Datei <b>x</b>.txt nicht öffnen.");
        // Memory running out outside the work buffer reads the same as inside it.
        QTest::newRow("library memory") << 4 << QString("Speicher reicht nicht aus.");
    }

    // An error leaving a handler ends in the report, and the window goes on working.
    void error_report() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        auto box = AnswerNextBox();
        // Tells a handler that never ran from one whose error was not reported; a missing box
        // alone would not show which.
        bool reached = false;
        QPushButton trigger;
        // Guarded wraps the handler so that the error ends in the box and does not pass on through
        // Qt's signal code. The open parameter list accepts whatever clicked sends along.
        QObject::connect(&trigger, &QPushButton::clicked, Guarded([&](auto&&...) {
            reached = true;
            if (kind == 0)
                throw EInOutError(2);
            if (kind == 1)
                throw EOutOfMemory();
            if (kind == 3)
                throw EFOpenError("<b>x</b>.txt");
            if (kind == 4)
                throw std::bad_alloc();
            throw 42;
        }));
        // click() runs the handler before it returns, so reached and box can be checked straight
        // away.
        trigger.click();
        QVERIFY(reached);
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("Tolvaran 3.0d"));
        QCOMPARE(box->icon, QMessageBox::Critical);
        QCOMPARE(box->buttons, QStringList{"OK"});
        QCOMPARE(box->text, text);
        QCOMPARE(box->textFormat, Qt::PlainText);
        // The error must not leave a changed caption behind.
        QCOMPARE(window->windowTitle(), QString(" Tolvaran 3.0d"));
    }

    // The rows keep two results apart: what a run reads while the text stands as typed, and what
    // the depth becomes once another control has the focus. For "-3" these are -3 and 1.
    void depth_as_typed_until_the_field_is_left_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // the text once the field has been typed into
        QTest::addColumn<int>("read");      // what a run reads while the focus stays
        QTest::addColumn<int>("corrected"); // the depth once the focus has gone to a control
        QTest::newRow("zero") << 5 << "0"
                              << "0" << 0 << 1;
        QTest::newRow("zeros") << 1 << "000"
                               << "000" << 0 << 1;
        QTest::newRow("negative") << 1 << "-3"
                                  << "-3" << -3 << 1;
        // The run reads 7 from the text "+7"; leaving the field also rewrites the text as "7".
        QTest::newRow("plus sign") << 1 << "+7"
                                   << "+7" << 7 << 7;
        // The depth before is 7 and not 1, so that falling back to the old value would be noticed:
        // an empty field counts as 1.
        QTest::newRow("empty") << 7 << ""
                               << "" << 1 << 1;
        QTest::newRow("sign alone") << 7 << "-"
                                    << "-" << 1 << 1;
        QTest::newRow("plain") << 1 << "42"
                               << "42" << 42 << 42;
        QTest::newRow("largest") << 1 << "2147483647"
                                 << "2147483647" << 2147483647 << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int: the negated literal
        // would have a wider type, and QtTest demands the column's exact type.
        QTest::newRow("smallest") << 1 << "-2147483648"
                                  << "-2147483648" << -2147483647 - 1 << 1;
        // The digit that would leave 32 bits is refused; letters never get in.
        QTest::newRow("too large") << 1 << "21474836479"
                                   << "2147483647" << 2147483647 << 2147483647;
        // The letters are dropped key by key, and the digits around them join up to 42.
        QTest::newRow("letters") << 1 << "4x2e"
                                 << "42" << 42 << 42;
        // A separator makes the text no integer: never read as grouping, never dropped.
        QTest::newRow("decimal comma") << 5 << "2,5"
                                       << "2,5" << 1 << 1;
        QTest::newRow("decimal point") << 5 << "2.5"
                                       << "2.5" << 1 << 1;
        // Read as grouping this would be a million passes; as text that is no integer it counts as
        // 1.
        QTest::newRow("grouped thousands") << 5 << "1,000,000"
                                           << "1,000,000" << 1 << 1;
        QTest::newRow("German thousands") << 5 << "1.000"
                                          << "1.000" << 1 << 1;
        QTest::newRow("trailing comma") << 5 << "7,"
                                        << "7," << 1 << 1;
    }

    // Typed text reaches a run as typed while the focus stays (speed buttons take none, another
    // window taking the focus leaves it too); moving to another control corrects it.
    void depth_as_typed_until_the_field_is_left() {
        QFETCH(int, before);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, read);
        QFETCH(int, corrected);
        QSpinBox* field = Control<QSpinBox>(window, "spedCryptDepth");
        field->setValue(before);
        // The order matters: the value is set first, then the field takes the focus and is
        // emptied. Deleting by key, as a user would, also makes the "empty" row work, where no
        // further key follows.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), shown);
        // Reading the depth must not correct it: the field still has the focus afterwards, and its
        // text is compared again further down.
        QCOMPARE(window->CryptDepth(), read);
        QVERIFY(field->hasFocus());

        // The code dialog is a window of its own, so the field loses the focus because another
        // window becomes active, not because the user moved to another control.
        Control<TfrmCodeIn>(window, "frmCodeIn")->ShowToFront();
        // Window activation goes through the window system and arrives later, so both the loss and
        // the return of the focus are waited for.
        QTRY_VERIFY(!field->hasFocus());
        QCOMPARE(field->text(), shown);
        QCOMPARE(window->CryptDepth(), read);
        Control<TfrmCodeIn>(window, "frmCodeIn")->hide();
        window->activateWindow();
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), shown);

        // A move within the window is what triggers the correction. Text, value and CryptDepth()
        // must then agree: after "000" all three stand at 1.
        Control<QCheckBox>(window, "chkSynchro")->setFocus(Qt::TabFocusReason);
        QCOMPARE(field->text(), QString::number(corrected));
        QCOMPARE(field->value(), corrected);
        QCOMPARE(window->CryptDepth(), corrected);
    }

    void run_display() {
        // Counts real changes of the bar, not calls to showProgress.
        QSignalSpy positions(Control<QProgressBar>(window, "barProgress"),
                             &QProgressBar::valueChanged);
        window->showPassCaption(window->GetTitle() + " - Durchlauf 1 von 2");
        for (int position : {0, 0, 37, 37, 100})
            window->showProgress(position);
        // The bar stands at 0 already, so of the five calls just the steps from 0 to 37 and from
        // 37 to 100 change it.
        QCOMPARE(positions.size(), 2);
        QCOMPARE(Control<QProgressBar>(window, "barProgress")->value(), 100);
        // A caption before long work shows at once, whatever was gathered before it.
        window->showPassCaption(window->GetTitle() + " - Durchlauf 2 von 2");
        window->showCaption(window->GetTitle() + " - Speichern");
        QCOMPARE(window->windowTitle(), QString(" Tolvaran 3.0d - Speichern"));

        // Each option reaches the run as its own: a user's click on one, not the other.
        QTest::mouseClick(Control<QCheckBox>(window, "chkMinimized"), Qt::LeftButton);
        QVERIFY(window->runNeeds().minimise && window->runNeeds().showPasses);
        // Unticks the first option again, so that the next check sees chkProgress alone.
        QTest::mouseClick(Control<QCheckBox>(window, "chkMinimized"), Qt::LeftButton);
        QTest::mouseClick(Control<QCheckBox>(window, "chkProgress"), Qt::LeftButton);
        QVERIFY(!window->runNeeds().minimise && !window->runNeeds().showPasses);

        // The main window changes state at once; the hidden code dialogs are left alone.
        window->QWidget::setWindowState(Qt::WindowMaximized);
        window->minimizeWindows();
        QVERIFY(window->isMinimized());
        // The window was maximized before it was minimised, so this shows that restoring leads to
        // the normal state and not back to the earlier one.
        window->restoreWindows();
        QCOMPARE(window->windowState(), Qt::WindowNoState);
        // Both dialogs are cast to QWidget* so that one loop can check them through the common
        // base.
        for (QWidget* dialog : {static_cast<QWidget*>(Control<TfrmCodeIn>(window, "frmCodeIn")),
                                static_cast<QWidget*>(Control<TfrmCodeIn>(window, "frmCodeDe"))}) {
            QVERIFY(!dialog->isVisible());
            QCOMPARE(dialog->windowState(), Qt::WindowNoState);
        }

        // The focus is moved away first: without this the editor might have it already, and
        // focusEditor() could pass without doing anything.
        Control<QSpinBox>(window, "spedCryptDepth")->setFocus();
        window->focusEditor();
        QCOMPARE(QApplication::focusWidget(), Control<QPlainTextEdit>(window, "txtMain"));
    }

    // Minimising and restoring show the window again, but the first-showing work runs once.
    void first_showing_only() {
        // Caption and focus are both moved away from their start values. Were the first-showing
        // work to run again, the plain title or the focus in txtMain would give it away.
        window->showCaption(window->GetTitle() + " - Durchlauf 1 von 1");
        Control<QCheckBox>(window, "chkSynchro")->setFocus();
        window->minimizeWindows();
        // Hiding and showing makes Qt send the window a second show event, the one the
        // first-showing work must ignore.
        window->hide();
        window->show();
        window->restoreWindows();
        QCOMPARE(window->windowTitle(), QString(" Tolvaran 3.0d - Durchlauf 1 von 1"));
        // Asks the window, not the application, for its focus widget: this answer does not depend
        // on the window being active again by now.
        QCOMPARE(window->focusWidget(), Control<QCheckBox>(window, "chkSynchro"));
    }

    void ending_gives_status_zero_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("exit button") << "exit";
        QTest::newRow("window closed") << "close";
    }

    void ending_gives_status_zero() {
        QFETCH(QString, mode);
        QProcess child;
        // The child needs the parent's whole environment, for instance to reach the same display;
        // one variable is added to it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, mode);
        child.setProcessEnvironment(env);
        // Starts this same test program again. There main finds the variable set and runs the
        // window in place of the tests, so the child does not start children of its own.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // Checked before the code, as the exit code means nothing after a crash. A code of 3 would
        // come from the guard in RunChild.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

// Written out in place of QTEST_MAIN, because the program has to choose between its two roles
// before any test runs.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    // An unset variable gives an empty array, which stands for the normal test run.
    const QByteArray mode = qgetenv(kChildVariable);
    if (!mode.isEmpty())
        return RunChild(mode);
    TstStartup test;
    // The result is 0 when all tests pass, so a failed test reaches the caller as the program's
    // exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
