#include "mainwindow/InterruptedRun.h"

#include "engine/BatchRecord.h"
#include "engine/Cp1252.h"
#include "engine/HotZone.h"
#include "engine/Recovery.h"
#include "widgets/Messages.h"

#include <QMessageBox>

#include <optional>

namespace tolvaran {

namespace {

constexpr const char* kLeftAsItIs =
    "Mit „Nein“ bleibt die Datei, wie sie ist; kodiert wird sie erst, wenn der Lauf zu Ende "
    "geführt ist.";

// A large file's run, found by its hot zone's record; nullopt when it has none.
std::optional<InterruptedRun> OfferToFinishZoneRun(const std::string& path,
                                                   const AskCodeToFinish& askCode) {
    ZoneRecovery zone(path, DisplayText);
    const std::string shown = "„" + DisplayText(path) + "“";
    switch (zone.state()) {
    case ZoneRecovery::State::None:
        return std::nullopt;
    case ZoneRecovery::State::Refused:
        ShowPlainMessage(QString::fromStdString(shown + ": " + zone.problem() + "."));
        return InterruptedRun::Refused;
    case ZoneRecovery::State::NeedsCode:
        if (!askCode ||
            !AskYesNo(
                QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
                QString::fromStdString(
                    shown + " wurde bei einem unterbrochenen Lauf nur zum Teil kodiert (" +
                    (zone.direction() == Direction::Encode ? "verschlüsseln" : "entschlüsseln") +
                    "; Aufzeichnung „" + DisplayText(zone.recordPath()) +
                    "“).\rZu Ende führen braucht den Code und die Schlüssel-Tiefe dieses "
                    "Laufs: „Ja“ öffnet den Code-Dialog, die Tiefe steht im Feld "
                    "Schlüssel-Tiefe. Passen sie nicht, wird nichts geändert.\r" +
                    kLeftAsItIs)))
            return InterruptedRun::Refused;
        askCode(path, zone.direction() == Direction::Encode);
        return InterruptedRun::CodeAsked; // finished, if at all, only after the dialog's OK
    default:
        break;
    }
    // Nothing written yet, or every byte already coded: only the record is left.
    if (!AskYesNo(QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
                  QString::fromStdString(shown +
                                         ": ein unterbrochener Lauf hinterließ die "
                                         "Aufzeichnung „" +
                                         DisplayText(zone.recordPath()) + "“.\rJetzt aufräumen? " +
                                         kLeftAsItIs)))
        return InterruptedRun::Refused;
    const ZoneRecovery::Result result = zone.finish();
    ShowPlainMessage(QString::fromStdString(shown + ": " + result.text + "."));
    return result.finished ? InterruptedRun::Finished : InterruptedRun::Refused;
}

} // namespace

InterruptedRun OfferToFinishInterruptedRun(const std::string& path,
                                           const AskCodeToFinish& askCode) {
    if (path.empty())
        return InterruptedRun::None;
    if (const std::optional<InterruptedRun> zone = OfferToFinishZoneRun(path, askCode))
        return *zone;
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
                      std::string("\rJetzt zu Ende führen? ") + kLeftAsItIs +
                          " Ein Befehl endet nach dem Zu-Ende-Führen; die Datei ist dann schon "
                          "kodiert.",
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

void FinishZoneRun(const std::string& path, const std::string& code, std::int32_t depth) {
    ZoneRecovery zone(path, DisplayText);
    const ZoneRecovery::Result result =
        zone.state() == ZoneRecovery::State::None
            ? ZoneRecovery::Result{true, "der Lauf ist schon zu Ende geführt"}
            : zone.finish(code, depth);
    ShowPlainMessage(QString::fromStdString("„" + DisplayText(path) + "“: " + result.text + "."));
}

} // namespace tolvaran
