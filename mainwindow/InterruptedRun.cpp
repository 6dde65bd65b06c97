#include "mainwindow/InterruptedRun.h"

#include "engine/Cp1252.h"
#include "engine/Recovery.h"
#include "widgets/Messages.h"

#include <QMessageBox>

namespace tolvaran {

bool OfferToFinishInterruptedRun(const std::string& path) {
    if (path.empty())
        return true;
    const auto journal = InterruptedRunOf(path);
    if (!journal)
        return true;
    if (!AskYesNo(QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
                  QString::fromStdString(InterruptedRunMessage(
                      DisplayText(path), *journal,
                      "\rJetzt zu Ende führen? Mit „Nein“ bleibt die Datei, wie sie ist; "
                      "kodiert wird sie erst, wenn der Lauf zu Ende geführt ist."))))
        return false;
    std::string report;
    bool finished = true;
    for (const RecoveryStep& step : FinishFromJournal(*journal, path)) {
        finished = finished && step.result != RecoveryStep::Result::Failed;
        if (!report.empty())
            report += "\r";
        if (!step.file.empty())
            report += "„" + DisplayText(step.file) + "“: ";
        report += step.text + ".";
    }
    ShowPlainMessage(QString::fromStdString(report));
    return finished;
}

} // namespace tolvaran
