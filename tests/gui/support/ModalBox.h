#pragma once
// Watches for modal message boxes from outside the handler that shows them: polls until
// QApplication::activeModalWidget() is a visible QMessageBox, records what it shows and answers
// it. Checks belong in the test body, after the handler.
//
//     auto box = tolvaran::test::AnswerNextBox();      // before the call that blocks
//     Control<QToolButton>(&window, "cmdInfo")->click();
//     QVERIFY(box->seen);
//     QCOMPARE(box->title, "Tolvaran 3.0d");

#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace tolvaran::test {

// What a modal message box showed.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // as the box labels them, mnemonic ampersands included
    QString defaultButton;
    QString escapeButton;
    QString pressed; // the button pressed, empty when none matched
    QRect frame;     // where it showed, frame included
};

// Presses the button labelled `label`, compared without ampersands ("Yes" matches "&Yes"); an
// empty label presses the default button, or the only one. Without such a button the box is
// rejected, so that a test never hangs in its handler. Returns the label pressed, or empty.
QString PressButton(QMessageBox* box, const QString& label);

// While it lives, records every modal message box that comes up and lets `act` answer it (by
// default the box is rejected, so that an unexpected box never hangs a test).
class BoxWatch {
  public:
    explicit BoxWatch(std::function<void(QMessageBox*)> act = [](QMessageBox* box) {
        box->reject();
    });
    std::vector<SeenBox> seen;

  private:
    std::function<void(QMessageBox*)> m_act;
    QPointer<QMessageBox> m_last;
    QTimer m_timer;
};

// Starts watching now for the next box, records it into the result and presses `press` (see
// PressButton). Gives up after timeoutMs without a box.
std::shared_ptr<SeenBox> AnswerNextBox(const QString& press = {}, int timeoutMs = 30000);

// Waits in the test body (running the event loop) until `box` has been seen or the time is up.
bool WaitSeen(const std::shared_ptr<SeenBox>& box, int timeoutMs = 5000);

} // namespace tolvaran::test
