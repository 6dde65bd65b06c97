#include "mainwindow/InterruptedRun.h"

#include "engine/BatchRecord.h"
#include "engine/Cp1252.h"
#include "engine/Recovery.h"
#include "widgets/Messages.h"

#include <QMessageBox>

namespace tolvaran {

InterruptedRun OfferToFinishInterruptedRun(const std::string& path) {
    if (path.empty())
        return InterruptedRun::None;
    const auto journal = JournalInTheWay(path);
    if (!journal)
        return InterruptedRun::None;
    const auto show = [](const std::string& name) { return DisplayText(name); };
    if (journal->state != FoundJournal::State::Complete) {
        ShowPlainMessage(QString::fromStdString(InterruptedRunMessage(path, *journal, {}, show)));
        return InterruptedRun::Refused;
    }
    if (!AskYesNo(QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
                  QString::fromStdString(InterruptedRunMessage(
                      path, *journal,
                      "\rJetzt zu Ende führen? Mit „Nein“ bleibt die Datei, wie sie ist; "
                      "kodiert wird sie erst, wenn der Lauf zu Ende geführt ist. Ein Befehl "
                      "endet nach dem Zu-Ende-Führen; die Datei ist dann schon kodiert.",
                      show))))
        return InterruptedRun::Refused;
    std::string report;
    bool finished = true;
    for (const RecoveryStep& step : FinishFromJournal(*journal, path, show)) {
        finished = finished && step.result != RecoveryStep::Result::Failed;
        if (!report.empty())
            report += "\r";
        if (!step.file.empty())
            report += "„" + DisplayText(step.file) + "“: ";
        report += step.text + ".";
    }
    ShowPlainMessage(QString::fromStdString(report));
    return finished ? InterruptedRun::Finished : InterruptedRun::Refused;
}

bool ConfirmCodingAgain(const std::string& path, bool encrypt) {
    const auto coded = path.empty() ? std::nullopt : CodedByInterruptedBatch(path);
    if (!coded || coded->direction != (encrypt ? BatchDirection::Encrypt : BatchDirection::Decrypt))
        return true;
    return AskYesNo(
        QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
        QString::fromStdString(CodedBeforeMessage("„" + DisplayText(path) + "“", *coded) +
                               ".\rNoch einmal " + (encrypt ? "verschlüsseln" : "entschlüsseln") +
                               "? Mit „Nein“ bleibt die Datei, wie sie ist."));
}

} // namespace tolvaran
