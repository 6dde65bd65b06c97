/*
 * Leads the user through what an interrupted in-place run left at a file, with message boxes
 * before and after the engine's recovery. OfferToFinishInterruptedRun looks for a hot zone's
 * record first and for a journal only when there is none. A run that needs its code does not end
 * in that call: the callback asks for the code, and FinishZoneRun then opens the record anew from
 * the path. ConfirmCodingAgain stands apart and asks about a file that a batch has already coded.
 * No state is kept here between calls, so a later call judges the file as it finds it.
 */
#include "mainwindow/InterruptedRun.h"

#include "engine/BatchRecord.h"
#include "engine/Cp1252.h"
#include "engine/HotZone.h"
#include "engine/Recovery.h"
#include "engine/Translate.h"
#include "widgets/Messages.h"

#include <QMessageBox>

#include <optional>

namespace tolvaran {

namespace {

std::string LeftAsItIs() {
    return Tr("Mit „Nein“ bleibt die Datei, wie sie ist; kodiert wird sie erst, wenn der Lauf zu "
              "Ende geführt ist.");
}

// A file's name as the messages quote it.
std::string Quoted(const std::string& path) {
    // TRANSLATORS: a file's name, quoted, in the messages about interrupted runs.
    return Filled(Tr("„%1“"), DisplayText(path));
}

// `german` with a file's name for %1 and a record's name for %2, both filled in one pass so
// that a "%2" in the file's name stays as it is.
QString WithNames(const char* german, const std::string& file, const std::string& record) {
    return QString::fromUtf8(german).arg(QString::fromStdString(DisplayText(file)),
                                         QString::fromStdString(DisplayText(record)));
}

// A large file's run, found by its hot zone's record; nullopt when it has none.
std::optional<InterruptedRun> OfferToFinishZoneRun(const std::string& path,
                                                   const AskCodeToFinish& askCode) {
    ZoneRecovery zone(path, DisplayText);
    const std::string shown = Quoted(path);
    // None gives nullopt, not InterruptedRun::None, so that the caller goes on to look for a
    // journal; the other states settle the matter here.
    switch (zone.state()) {
    case ZoneRecovery::State::None:
        return std::nullopt;
    case ZoneRecovery::State::Refused:
        ShowPlainMessage(QString::fromStdString(shown + ": " + zone.problem() + "."));
        return InterruptedRun::Refused;
    case ZoneRecovery::State::NeedsCode:
        // Without a callback there is no way to get the code: the run is refused at once, and no
        // question is shown.
        if (!askCode ||
            !AskYesNo(
                QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
                WithNames(zone.direction() == Direction::Encode
                              ? Tr("„%1“ wurde bei einem unterbrochenen Lauf nur zum Teil kodiert "
                                   "(verschlüsseln; Aufzeichnung „%2“).\rZu Ende führen braucht "
                                   "den Code und die Schlüssel-Tiefe dieses Laufs: „Ja“ öffnet den "
                                   "Code-Dialog; die Tiefe des unterbrochenen Laufs muss im Feld "
                                   "Schlüssel-Tiefe eingestellt sein, wenn Sie OK drücken. Passen "
                                   "sie nicht, wird nichts geändert, und der Code-Dialog bleibt "
                                   "offen.")
                              : Tr("„%1“ wurde bei einem unterbrochenen Lauf nur zum Teil kodiert "
                                   "(entschlüsseln; Aufzeichnung „%2“).\rZu Ende führen braucht "
                                   "den Code und die Schlüssel-Tiefe dieses Laufs: „Ja“ öffnet den "
                                   "Code-Dialog; die Tiefe des unterbrochenen Laufs muss im Feld "
                                   "Schlüssel-Tiefe eingestellt sein, wenn Sie OK drücken. Passen "
                                   "sie nicht, wird nichts geändert, und der Code-Dialog bleibt "
                                   "offen."),
                          path, zone.recordPath()) +
                    u'\r' + QString::fromStdString(LeftAsItIs())))
            return InterruptedRun::Refused;
        // `zone` still lives here and holds the record's lock, so the callback should open the
        // dialog and return; FinishZoneRun opens the same record and has to come later.
        askCode(path, zone.direction() == Direction::Encode);
        return InterruptedRun::CodeAsked; // finished, if at all, only after the dialog's OK
    default:
        break;
    }
    // Nothing written yet, or every byte already coded: only the record is left.
    if (!AskYesNo(QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
                  WithNames(Tr("„%1“: ein unterbrochener Lauf hinterließ die Aufzeichnung "
                               "„%2“.\rJetzt aufräumen?"),
                            path, zone.recordPath()) +
                      u' ' + QString::fromStdString(LeftAsItIs())))
        return InterruptedRun::Refused;
    // No code is passed: the states that reach this point need none.
    const ZoneRecovery::Result result = zone.finish();
    ShowPlainMessage(QString::fromStdString(shown + ": " + result.text + "."));
    return result.finished ? InterruptedRun::Finished : InterruptedRun::Refused;
}

} // namespace

InterruptedRun OfferToFinishInterruptedRun(const std::string& path,
                                           const AskCodeToFinish& askCode) {
    if (path.empty())
        return InterruptedRun::None;
    // Any value ends the search, Refused and CodeAsked too: a journal is not looked at while a hot
    // zone's record is unresolved.
    if (const std::optional<InterruptedRun> zone = OfferToFinishZoneRun(path, askCode))
        return *zone;
    const auto journal = JournalInTheWay(path);
    if (!journal)
        return InterruptedRun::None;
    const auto show = [](const std::string& name) { return DisplayText(name); };
    // Only a complete journal can be finished, so the others are named without a question; the
    // empty third argument leaves out the offer that the call below adds.
    if (journal->state != FoundJournal::State::Complete) {
        ShowPlainMessage(QString::fromStdString(InterruptedRunMessage(path, *journal, {}, show)));
        return InterruptedRun::Refused;
    }
    if (!AskYesNo(QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
                  QString::fromStdString(InterruptedRunMessage(
                      path, *journal,
                      std::string("\r") + Tr("Jetzt zu Ende führen?") + ' ' + LeftAsItIs() + ' ' +
                          Tr("Ein Befehl endet nach dem Zu-Ende-Führen; die Datei ist dann schon "
                             "kodiert."),
                      show))))
        return InterruptedRun::Refused;
    std::string report;
    bool finished = true;
    for (const RecoveryStep& step : FinishFromJournal(*journal, path, show)) {
        // One failed step makes the whole run count as not finished, but the loop goes on so that
        // the report names the remaining steps too. With three steps of which the second fails,
        // the box shows three lines and the result is Refused.
        finished = finished && step.result != RecoveryStep::Result::Failed;
        if (!report.empty())
            report += "\r";
        // A step that concerns no single file has an empty name and is reported by its text alone.
        if (!step.file.empty())
            report += Quoted(step.file) + ": ";
        report += step.text + ".";
    }
    ShowPlainMessage(QString::fromStdString(report));
    return finished ? InterruptedRun::Finished : InterruptedRun::Refused;
}

bool ConfirmCodingAgain(const std::string& path, bool encrypt) {
    const auto coded = path.empty() ? std::nullopt : CodedByInterruptedBatch(path);
    // Only a repeat in the same direction is asked about: a file that the batch encrypted may be
    // decrypted without a question, while encrypting it again needs a "Ja".
    if (!coded || coded->direction != (encrypt ? BatchDirection::Encrypt : BatchDirection::Decrypt))
        return true;
    return AskYesNo(
        QString::fromUtf8(kApplicationTitle), QMessageBox::Warning,
        QString::fromStdString(
            CodedBeforeMessage(Quoted(path), *coded) + ".\r" +
            (encrypt
                 ? Tr("Noch einmal verschlüsseln? Mit „Nein“ bleibt die Datei, wie sie ist.")
                 : Tr("Noch einmal entschlüsseln? Mit „Nein“ bleibt die Datei, wie sie ist."))));
}

bool FinishZoneRun(const std::string& path, const std::string& code, std::int32_t depth) {
    // Declared outside the block, since the message and the return value need it after the lock is
    // released.
    ZoneRecovery::Result result;
    {
        // Closed before it is looked at again: it holds the record's lock while it lives.
        ZoneRecovery zone(path, DisplayText);
        // The run may have been finished by other means while the code dialog was open. That
        // counts as success, so the function returns false and the code is not asked for again.
        result = zone.state() == ZoneRecovery::State::None
                     ? ZoneRecovery::Result{true, Tr("der Lauf ist schon zu Ende geführt")}
                     : zone.finish(code, depth);
    }
    ShowPlainMessage(QString::fromStdString(Quoted(path) + ": " + result.text + "."));
    // A code or depth that does not fit changes nothing: the run waits for them as before.
    return !result.finished &&
           ZoneRecovery(path, DisplayText).state() == ZoneRecovery::State::NeedsCode;
}

} // namespace tolvaran
