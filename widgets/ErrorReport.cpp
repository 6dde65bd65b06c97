// The application's error report: the last stop of every error that leaves a handler.
#include "widgets/ErrorReport.h"

#include "widgets/Messages.h"

#include <QString>

namespace tolvaran {

namespace {

void ShowReport(const QString& text) {
    QMessageBox box;
    SetUpMessageBox(box, QString::fromUtf8(kApplicationTitle), QMessageBox::Critical, text + u'.');
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace

void ShowErrorReport(const std::exception& error) {
    ShowReport(QString::fromUtf8(error.what()));
}

void ShowErrorReport() {
    ShowReport(QStringLiteral("Unbekannter Fehler"));
}

} // namespace tolvaran
