#include "support/ModalBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace tolvaran::test {

namespace {

constexpr int kPollMs = 10;

QString WithoutMnemonic(QString text) {
    return text.remove(u'&');
}

QAbstractButton* ChooseButton(QMessageBox* box, const QString& press) {
    const QList<QAbstractButton*> buttons = box->buttons();
    if (press.isEmpty()) {
        if (box->defaultButton() != nullptr)
            return box->defaultButton();
        return buttons.size() == 1 ? buttons.front() : nullptr;
    }
    for (QAbstractButton* button : buttons)
        if (WithoutMnemonic(button->text()) == WithoutMnemonic(press))
            return button;
    return nullptr;
}

void Poll(std::shared_ptr<SeenBox> record, QString press, QDeadlineTimer deadline) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
        if (!deadline.hasExpired())
            QTimer::singleShot(kPollMs, [=] { Poll(record, press, deadline); });
        return;
    }
    record->seen = true;
    record->title = box->windowTitle();
    record->text = box->text();
    record->icon = box->icon();
    for (QAbstractButton* button : box->buttons())
        record->buttons << button->text();
    if (QAbstractButton* button = ChooseButton(box, press)) {
        record->pressed = button->text();
        button->click();
    } else {
        // No such button: close the box so that the test does not hang in its handler.
        box->reject();
    }
}

} // namespace

std::shared_ptr<SeenBox> AnswerNextBox(const QString& press, int timeoutMs) {
    auto record = std::make_shared<SeenBox>();
    const QDeadlineTimer deadline(timeoutMs);
    QTimer::singleShot(0, [=] { Poll(record, press, deadline); });
    return record;
}

bool WaitSeen(const std::shared_ptr<SeenBox>& box, int timeoutMs) {
    return QTest::qWaitFor([&] { return box->seen; }, timeoutMs);
}

} // namespace tolvaran::test
