#pragma once
// Answers the next modal message box from outside the handler that shows it: polls with a
// deadline until QApplication::activeModalWidget() is a visible QMessageBox, records what it
// shows and presses one of its buttons. Checks belong in the test body, after the handler.
//
//     auto box = tolvaran::test::AnswerNextBox();      // before the call that blocks
//     window.ui->cmdInfo->click();
//     QVERIFY(box->seen);
//     QCOMPARE(box->title, "Tolvaran 3.0d");

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>

namespace tolvaran::test {

struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // as the box labels them, mnemonic ampersands included
    QString pressed;     // the button pressed, empty when none matched
};

// Starts polling now and returns the record that the box fills in. `press` names the button
// to press, compared without ampersands ("Yes" matches "&Yes"); empty presses the default
// button, or the only one. Gives up after timeoutMs without a box.
std::shared_ptr<SeenBox> AnswerNextBox(const QString& press = {}, int timeoutMs = 30000);

// Waits in the test body (running the event loop) until `box` has been seen or the time is up.
bool WaitSeen(const std::shared_ptr<SeenBox>& box, int timeoutMs = 5000);

} // namespace tolvaran::test
