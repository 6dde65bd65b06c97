// The application's error report: the last stop of every error that leaves a handler.
#include "widgets/ErrorReport.h"

#include "engine/Errors.h"
#include "engine/Translate.h"
#include "widgets/Messages.h"

#include <QString>
#include <new>

namespace tolvaran {

namespace {

void ShowReport(const QString& text, QMessageBox::Icon icon = QMessageBox::Critical) {
    QMessageBox box;
    SetUpMessageBox(box, QString::fromUtf8(kApplicationTitle), icon, text + u'.');
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace

void ShowErrorReport(const std::exception& error) {
    // Memory that ran out is told in the words of the work buffer's own failure, wherever it
    // ran out; the library's text means nothing to a user.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        ShowReport(QString::fromUtf8(EOutOfMemory().what()));
    else if (dynamic_cast<const ChoiceRefused*>(&error))
        ShowReport(QString::fromUtf8(error.what()), QMessageBox::Warning);
    else
        ShowReport(QString::fromUtf8(error.what()));
}

void ShowErrorReport() {
    ShowReport(QString::fromUtf8(Tr("Unbekannter Fehler")));
}

} // namespace tolvaran
