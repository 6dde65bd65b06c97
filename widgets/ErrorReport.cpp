// The application's error report: the last stop of every error that leaves a handler.
#include "widgets/ErrorReport.h"

#include "widgets/Messages.h"

#include <QMessageBox>
#include <QString>

namespace tolvaran {

namespace {

void ShowReport(const QString& text) {
    // Centred on the screen and modal for the whole application, like every message box here.
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text + u'.',
                    QMessageBox::Ok);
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
