#include "cli/RecoverRun.h"

#include "cli/Messages.h"
#include "cli/Options.h"
#include "engine/BatchRecord.h"
#include "engine/HotZone.h"
#include "engine/Journal.h"
#include "engine/Paths.h"
#include "engine/Recovery.h"
#include "engine/RunSignals.h"
#include "engine/Translate.h"

#include <iostream>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace tolvaran::cli {

namespace {

constexpr const char* kProgram = "tolvaran-cli: ";

// Names as the companion shows them everywhere: nothing in a name reaches the terminal raw.
std::string Shown(const std::string& name) {
    return ShownName(name);
}

std::string Quoted(const std::string& text) {
    // TRANSLATORS: the quotation marks around a file's name.
    return Filled(Tr("„%1“"), Shown(text));
}

// Lists the journals of one folder; false when it holds none.
bool List(const std::string& folder) {
    bool any = false;
    for (const FoundJournal& journal : JournalsIn(folder)) {
        any = true;
        std::cout << Quoted(journal.path) << ": ";
        using State = FoundJournal::State;
        if (journal.state == State::Locked) {
            std::cout << Tr("in Gebrauch (ein anderer Lauf arbeitet gerade damit)") << "\n";
            continue;
        }
        if (journal.state == State::Untrusted) {
            std::cout << Filled(Tr("wird nicht verwendet (%1)"), journal.problem) << "\n";
            continue;
        }
        if (journal.state == State::Damaged) {
            std::cout << Filled(Tr("beschädigt (%1); bleibt, wie es ist"), journal.problem) << "\n";
            continue;
        }
        std::string parts;
        for (const JournalPart& part : journal.parts)
            parts += (parts.empty() ? "" : ", ") + Quoted(part.path);
        std::cout << Filled(Tr("vollständig, für %1"), parts) << "\n";
    }
    return any;
}

// What the user can do about a large file's interrupted run: the command that finishes it, and
// whether it asks for the code.
std::string ZoneAdvice(const std::string& file, const ZoneRecovery& zone) {
    return zone.state() == ZoneRecovery::State::NeedsCode
               ? Filled(Tr("die Datei ist nur zum Teil kodiert. %1 (fragt nach Code und "
                           "Schlüssel-Tiefe)"),
                        RecoverCommand(file, Shown))
               : RecoverCommand(file, Shown);
}

bool SameInode(const std::string& a, const std::string& b) {
    struct stat one {
    }, two{};
    return ::lstat(a.c_str(), &one) == 0 && ::lstat(b.c_str(), &two) == 0 &&
           one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

// Lists the records of large files' interrupted runs in one place, only looking at them;
// false when it holds none.
bool ListZones(const std::string& place) {
    bool any = false;
    for (const FoundZoneRecord& record : ZoneRecordsIn(place)) {
        any = true;
        std::cout << Quoted(record.path) << ": ";
        if (record.trust == TrustedOpen::State::Locked) {
            std::cout << Tr("in Gebrauch (ein anderer Lauf arbeitet gerade damit)") << "\n";
            continue;
        }
        if (record.trust != TrustedOpen::State::Trusted) {
            std::cout << Filled(Tr("wird nicht verwendet (%1)"), record.reason) << "\n";
            continue;
        }
        if (record.file.empty()) {
            std::cout << Tr("Aufzeichnung eines unterbrochenen Laufs, die ihre Datei nicht nennt; "
                            "aufräumen: tolvaran-cli recover mit dem Namen der Datei")
                      << "\n";
            continue;
        }
        const std::string file = Quoted(record.file);
        const ZoneRecovery zone(record.file, Shown);
        if (zone.state() == ZoneRecovery::State::None) {
            std::cout << Filled(Tr("Aufzeichnung eines unterbrochenen Laufs für %1; diese "
                                   "Datei wurde nicht gefunden (umbenannt, verschoben oder "
                                   "gelöscht?). Unter ihrem alten Namen zurück, führt "
                                   "tolvaran-cli recover %2 den Lauf zu Ende"),
                                {file, ShellArgument(record.file, Shown)})
                      << "\n";
            continue;
        }
        const char* const forFile = Tr("Aufzeichnung eines unterbrochenen Laufs für %1; %2");
        // The file's own look-up may lead to another of its records first; that one is told.
        if (!SameInode(zone.recordPath(), record.path)) {
            std::cout << Filled(forFile, {file, RecoverCommand(record.file, Shown)}) << "\n";
            continue;
        }
        if (zone.state() == ZoneRecovery::State::Refused) {
            std::cout << Filled(Tr("Aufzeichnung eines unterbrochenen Laufs für %1: %2"),
                                {file, zone.problem()})
                      << "\n";
            continue;
        }
        const char* const sentence =
            zone.state() != ZoneRecovery::State::NeedsCode ? forFile
            : zone.direction() == Direction::Encode
                ? Tr("Aufzeichnung eines unterbrochenen Laufs (verschlüsseln) für %1; %2")
                : Tr("Aufzeichnung eines unterbrochenen Laufs (entschlüsseln) für %1; %2");
        std::cout << Filled(sentence, {file, ZoneAdvice(record.file, zone)}) << "\n";
    }
    return any;
}

// A large file's run, found by its hot zone's record; nullopt when it has none.
std::optional<int> RecoverZone(const std::string& file, const RecoveryCode& code) {
    ZoneRecovery zone(file, Shown);
    if (zone.state() == ZoneRecovery::State::None)
        return std::nullopt;
    ZoneRecovery::Result result;
    if (zone.state() == ZoneRecovery::State::NeedsCode) {
        // Only what is known before the check: what was done is told once it is done.
        std::cerr << Filled(zone.direction() == Direction::Encode
                                ? Tr("%1 ist nur zum Teil kodiert (unterbrochener Lauf, "
                                     "verschlüsseln); Code und Schlüssel-Tiefe des Laufs werden "
                                     "geprüft, bevor etwas geschrieben wird.")
                                : Tr("%1 ist nur zum Teil kodiert (unterbrochener Lauf, "
                                     "entschlüsseln); Code und Schlüssel-Tiefe des Laufs werden "
                                     "geprüft, bevor etwas geschrieben wird."),
                            Quoted(file))
                  << std::endl;
        const std::string typed = code.ask();
        result = zone.finish(typed, code.depth());
    } else {
        result = zone.finish();
    }
    if (!result.finished) {
        std::cerr << kProgram << Quoted(file) << ": " << result.text << "." << std::endl;
        return 1;
    }
    std::cout << Quoted(file) << ": " << result.text << "." << std::endl;
    return 0;
}

// Lists the notes of interrupted batches in one place; false when it holds none.
bool ListRecords(const std::string& place) {
    bool any = false;
    for (const FoundBatchRecord& record : BatchRecordsIn(place)) {
        any = true;
        std::cout << Quoted(record.path) << ": ";
        if (!record.problem.empty()) {
            std::cout << Filled(Tr("wird nicht gelesen (%1)"), record.problem) << "\n";
            continue;
        }
        std::cout << Tr("Vermerk eines unterbrochenen Laufs, schon ganz kodiert:") << "\n";
        for (const CodedFile& coded : record.files)
            std::cout << "  "
                      << Filled(coded.direction == BatchDirection::Encrypt
                                    ? Tr("%1 (verschlüsselt)")
                                    : Tr("%1 (entschlüsselt)"),
                                Quoted(coded.path))
                      << "\n";
    }
    return any;
}

// What an interrupted batch noted about the file: named, then cleared. False when nothing.
bool ClearCodedBefore(const std::string& file, int& status) {
    const auto coded = CodedByInterruptedBatch(file);
    if (!coded)
        return false;
    if (coded->byRecovery) {
        // Noted by a recovery, perhaps of another file of the same journal a moment ago: the
        // advice to finish this file must not make the rerun code it a second time.
        std::cout << Filled(Tr("%1; mit --again wird sie noch einmal kodiert."),
                            CodedBeforeMessage(Quoted(file), *coded))
                  << "\n";
        return true;
    }
    std::string problem;
    if (ForgetCodedFile(file, problem)) {
        std::cout << Filled(Tr("%1; der Vermerk wurde gelöscht."),
                            CodedBeforeMessage(Quoted(file), *coded))
                  << "\n";
    } else {
        std::cerr << kProgram << CodedBeforeMessage(Quoted(file), *coded) << "; " << problem << "."
                  << std::endl;
        status = 1;
    }
    return true;
}

// A record of an interrupted run goes first: what it finishes is noted for the batch's rerun.
// Only a file without one has its note cleared, as the rerun's refusal advises.
int RecoverFile(const std::string& file, const RecoveryCode& code) {
    if (const std::optional<int> status = RecoverZone(file, code))
        return *status;
    int status = 0;
    const std::vector<FoundJournal> journals = JournalsOf(file);
    if (journals.empty()) {
        if (!ClearCodedBefore(file, status))
            std::cout << Filled(Tr("%1: kein Journal gefunden; nichts zu tun."), Quoted(file))
                      << "\n";
        return status;
    }
    for (const FoundJournal& journal : journals) {
        for (const RecoveryStep& step : FinishFromJournal(journal, file, Shown)) {
            std::ostream& out = step.result == RecoveryStep::Result::Failed ? std::cerr : std::cout;
            if (step.result == RecoveryStep::Result::Failed)
                status = 1;
            out << (step.result == RecoveryStep::Result::Failed ? kProgram : "");
            if (!step.file.empty())
                out << Quoted(step.file) << ": ";
            out << step.text << "." << std::endl;
        }
    }
    return status;
}

} // namespace

int RefuseInterrupted(const std::vector<std::string>& files, const std::vector<HeldFile>& held) {
    int status = 0;
    JournalCache cache; // each folder read once, however many files lie in it
    FolderNames names;  // the same for the names of records elsewhere
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        if (file == kStandardStream)
            continue;
        // A held file is asked through its descriptor: the file that will be coded.
        struct stat st {};
        const bool isHeld = held.size() == files.size() && ::fstat(held[i].fd.get(), &st) == 0;
        const std::string& real = isHeld && !held[i].resolved.empty() ? held[i].resolved : file;
        const ZoneRecovery zone =
            isHeld ? ZoneRecovery(file, real, st, names, Shown) : ZoneRecovery(file, Shown);
        if (zone.state() != ZoneRecovery::State::None) {
            if (zone.state() == ZoneRecovery::State::Refused)
                std::cerr << kProgram << Quoted(file) << ": " << zone.problem() << "." << std::endl;
            else
                std::cerr << kProgram
                          << Filled(
                                 Tr("%1: ein unterbrochener Lauf hinterließ die "
                                    "Aufzeichnung %2; %3"),
                                 {Quoted(file), Quoted(zone.recordPath()), ZoneAdvice(file, zone)})
                          << std::endl;
            status = 1;
            continue;
        }
        if (const auto journal = isHeld ? JournalInTheWay(real, st, &cache, &names)
                                        : JournalInTheWay(file, &cache)) {
            std::cerr << kProgram
                      << InterruptedRunMessage(file, *journal, RecoverCommand(file, Shown), Shown)
                      << std::endl;
            status = 1;
        }
    }
    return status;
}

int RefuseCodedBefore(const std::vector<std::string>& files, bool encrypt, bool again) {
    if (!InterruptedBatchesLeft())
        return 0;
    int status = 0;
    const BatchDirection direction = BatchDirectionOf(encrypt);
    for (const std::string& file : files) {
        if (file == kStandardStream)
            continue;
        const auto coded = CodedByInterruptedBatch(file);
        if (!coded || coded->direction != direction)
            continue;
        const std::string before = CodedBeforeMessage(Quoted(file), *coded);
        if (again) {
            std::cerr << kProgram
                      << Filled(Tr("%1; mit --again wird sie noch einmal kodiert."), before)
                      << std::endl;
            continue;
        }
        if (coded->byRecovery)
            std::cerr << kProgram
                      << Filled(Tr("%1; ein zweites Mal wird sie nur mit --again kodiert."), before)
                      << std::endl;
        else
            std::cerr << kProgram
                      << Filled(Tr("%1; ein zweites Mal wird sie nur mit --again kodiert. Den "
                                   "Vermerk löschen: tolvaran-cli recover %2"),
                                {before, ShellArgument(file, Shown)})
                      << std::endl;
        status = 1;
    }
    return status;
}

int Recover(const std::vector<std::string>& arguments, const RecoveryCode& code) {

    // Signals wait while a file is written; before and after, they end the program.
    const std::string farewell = kProgram + std::string(Tr("abgebrochen.")) + "\n";
    const RunSignalScope signals(farewell.c_str(), {kProgram});
    if (arguments.empty()) {
        bool any = false;
        std::set<std::string> seen;
        // The current folder too: beside its files lie the journals of most runs.
        for (const std::string& place : JournalPlaces(".")) {
            if (!seen.insert(place).second)
                continue;
            any = List(place) || any;
            any = ListZones(place) || any;
        }
        for (const std::string& place : BatchRecordPlaces())
            any = ListRecords(place) || any;
        if (!any)
            std::cout << Tr("Keine Journale gefunden.") << "\n";
        return 0;
    }
    int status = 0;
    for (const std::string& argument : arguments) {
        struct stat st {};
        if (::stat(argument.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const bool journals = List(argument);
            if (!ListZones(argument) && !journals)
                std::cout << Filled(Tr("%1: keine Journale."), Quoted(argument)) << "\n";
            continue;
        }
        if (::stat(argument.c_str(), &st) != 0) {
            std::cerr << kProgram << Filled(Tr("%1: Datei nicht gefunden."), Quoted(argument))
                      << std::endl;
            status = 1;
            continue;
        }
        status = RecoverFile(argument, code) != 0 ? 1 : status;
    }
    return status;
}

} // namespace tolvaran::cli
