#include "widgets/Messages.h"

namespace tolvaran {

void SetUpMessageBox(QMessageBox& box, const QString& title, QMessageBox::Icon icon,
                     const QString& text) {
    box.setWindowTitle(title);
    box.setIcon(icon);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}

void ShowPlainMessage(const QString& text) {
    QMessageBox box;
    SetUpMessageBox(box, QString::fromUtf8(kApplicationTitle), QMessageBox::NoIcon, text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace tolvaran
