/*
 * Builds modal message boxes on the stack, runs them with exec and reads the answer once they are
 * closed. ShowPlainMessage and AskYesNo both go through SetUpMessageBox and add their buttons
 * afterwards. Boxes that Qt makes itself are reached by an event filter instead.
 */
#include "widgets/Messages.h"

#include "engine/Translate.h"

#include <QChildEvent>
#include <QPushButton>

namespace tolvaran {

void SetUpMessageBox(QMessageBox& box, const QString& title, QMessageBox::Icon icon,
                     const QString& text) {
    box.setWindowTitle(title);
    box.setIcon(icon);
    // Qt's default, AutoText, would guess from the text whether it is markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}

void ShowPlainMessage(const QString& text) {
    QMessageBox box;
    SetUpMessageBox(box, QString::fromUtf8(kApplicationTitle), QMessageBox::NoIcon, text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool AskYesNo(const QString& title, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box;
    SetUpMessageBox(box, title, icon, text);
    QPushButton* yes = box.addButton(QString::fromUtf8(Tr("&Ja")), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QString::fromUtf8(Tr("&Nein")), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // With custom buttons exec returns an opaque value, so the clicked button itself is compared.
    return box.clickedButton() == yes;
}

namespace {

class PlainChildBoxes : public QObject {
  public:
    explicit PlainChildBoxes(QObject* owner) : QObject(owner) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A child is polished when it is first shown, after its text was set.
        if (event->type() == QEvent::ChildPolished)
            if (auto* box = qobject_cast<QMessageBox*>(static_cast<QChildEvent*>(event)->child()))
                box->setTextFormat(Qt::PlainText);
        // The event is only observed: the base class returns false, so the owner still receives
        // it.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void KeepChildBoxesPlain(QWidget* owner) {
    owner->installEventFilter(new PlainChildBoxes(owner));
}

} // namespace tolvaran
