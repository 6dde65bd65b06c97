#include "widgets/Messages.h"

#include <QMessageBox>

namespace tolvaran {

void ShowPlainMessage(const QString& text, QWidget* parent) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // a file name in a message is never markup
    box.exec();
}

} // namespace tolvaran
