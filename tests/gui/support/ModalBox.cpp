/*
 * Answers modal message boxes from timers, since the code that shows a box blocks in an event loop
 * where timers still fire. AnswerNextBox chains single shots until the first box or the deadline,
 * while BoxWatch polls as long as it lives. Both find the box through NewBox and record it before
 * a button is pressed, because the answer normally closes it.
 */
#include "support/ModalBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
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
        // Two buttons without a default give null, which PressButton turns into a rejection.
        return buttons.size() == 1 ? buttons.front() : nullptr;
    }
    for (QAbstractButton* button : buttons)
        if (WithoutMnemonic(button->text()) == WithoutMnemonic(press))
            return button;
    return nullptr;
}

// The box that is up now and was not seen before, or nothing.
QMessageBox* NewBox(const QMessageBox* last) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->isVisible() && box != last ? box : nullptr;
}

SeenBox Record(QMessageBox* box) {
    SeenBox record;
    record.seen = true;
    record.title = box->windowTitle();
    record.text = box->text();
    record.textFormat = box->textFormat();
    record.icon = box->icon();
    for (QAbstractButton* button : box->buttons())
        record.buttons << button->text();
    if (box->defaultButton() != nullptr)
        record.defaultButton = box->defaultButton()->text();
    if (box->escapeButton() != nullptr)
        record.escapeButton = box->escapeButton()->text();
    record.frame = box->frameGeometry();
    return record;
}

void Poll(std::shared_ptr<SeenBox> record, QString press, QDeadlineTimer deadline) {
    QMessageBox* box = NewBox(nullptr);
    if (box == nullptr) {
        // The deadline is a fixed point in time, so polling again does not extend it. The copied
        // shared pointer keeps the record alive even if the caller drops its own.
        if (!deadline.hasExpired())
            QTimer::singleShot(kPollMs, [=] { Poll(record, press, deadline); });
        return;
    }
    *record = Record(box);
    record->pressed = PressButton(box, press);
}

} // namespace

QString PressButton(QMessageBox* box, const QString& label) {
    QAbstractButton* button = ChooseButton(box, label);
    if (button == nullptr) {
        box->reject();
        return {};
    }
    // Copied before the click, whose handlers may close or delete the box.
    const QString text = button->text();
    button->click();
    return text;
}

BoxWatch::BoxWatch(std::function<void(QMessageBox*)> act) : m_act(std::move(act)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QMessageBox* box = NewBox(m_last);
        if (box == nullptr)
            return;
        // Later ticks skip this box while it stays up. The QPointer turns null once the box is
        // deleted, so a new box at the same address still counts.
        m_last = box;
        seen.push_back(Record(box));
        m_act(box);
    });
    m_timer.start(kPollMs);
}

std::shared_ptr<SeenBox> AnswerNextBox(const QString& press, int timeoutMs) {
    auto record = std::make_shared<SeenBox>();
    const QDeadlineTimer deadline(timeoutMs);
    // The first poll waits for an event loop to run, but the timeout already counts from this
    // call.
    QTimer::singleShot(0, [=] { Poll(record, press, deadline); });
    return record;
}

bool WaitSeen(const std::shared_ptr<SeenBox>& box, int timeoutMs) {
    return QTest::qWaitFor([&] { return box->seen; }, timeoutMs);
}

} // namespace tolvaran::test
