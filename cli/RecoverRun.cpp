#include "cli/RecoverRun.h"

#include "cli/Messages.h"
#include "cli/Options.h"
#include "engine/BatchRecord.h"
#include "engine/HotZone.h"
#include "engine/Journal.h"
#include "engine/Paths.h"
#include "engine/Recovery.h"
#include "engine/RunSignals.h"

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
    return "„" + Shown(text) + "“";
}

// Lists the journals of one folder; false when it holds none.
bool List(const std::string& folder) {
    bool any = false;
    for (const FoundJournal& journal : JournalsIn(folder)) {
        any = true;
        std::cout << Quoted(journal.path) << ": ";
        using State = FoundJournal::State;
        if (journal.state == State::Incomplete || journal.state == State::Empty) {
            std::cout << "unvollständig (der Lauf brach vor dem Überschreiben ab; die Datei "
                         "blieb unberührt)\n";
            continue;
        }
        if (journal.state == State::Locked) {
            std::cout << "in Gebrauch (ein anderer Lauf arbeitet gerade damit)\n";
            continue;
        }
        if (journal.state == State::Untrusted) {
            std::cout << "wird nicht verwendet (" << journal.problem << ")\n";
            continue;
        }
        if (journal.state == State::Damaged) {
            std::cout << "beschädigt (" << journal.problem << "); bleibt, wie es ist\n";
            continue;
        }
        std::cout << "vollständig, für";
        const char* separator = " ";
        for (const JournalPart& part : journal.parts) {
            std::cout << separator << Quoted(part.path);
            separator = ", ";
        }
        std::cout << "\n";
    }
    return any;
}

// What the user can do about a large file's interrupted run: the command that finishes it, and
// whether it asks for the code.
std::string ZoneAdvice(const std::string& file, const ZoneRecovery& zone) {
    return zone.state() == ZoneRecovery::State::NeedsCode
               ? "die Datei ist nur zum Teil kodiert. " + RecoverCommand(file, Shown) +
                     " (fragt nach Code und Schlüssel-Tiefe)"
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
            std::cout << "in Gebrauch (ein anderer Lauf arbeitet gerade damit)\n";
            continue;
        }
        if (record.trust != TrustedOpen::State::Trusted) {
            std::cout << "wird nicht verwendet (" << record.reason << ")\n";
            continue;
        }
        if (record.file.empty()) {
            std::cout << "Aufzeichnung eines unterbrochenen Laufs, die ihre Datei nicht nennt; "
                         "aufräumen: tolvaran-cli recover mit dem Namen der Datei\n";
            continue;
        }
        std::cout << "Aufzeichnung eines unterbrochenen Laufs";
        const ZoneRecovery zone(record.file, Shown);
        if (zone.state() == ZoneRecovery::State::None) {
            std::cout << " für " << Quoted(record.file)
                      << "; diese Datei wurde nicht gefunden (umbenannt, verschoben oder "
                         "gelöscht?). Unter ihrem alten Namen zurück, führt "
                      << "tolvaran-cli recover " << ShellArgument(record.file, Shown)
                      << " den Lauf zu Ende\n";
            continue;
        }
        // The file's own look-up may lead to another of its records first; that one is told.
        if (!SameInode(zone.recordPath(), record.path)) {
            std::cout << " für " << Quoted(record.file) << "; "
                      << RecoverCommand(record.file, Shown) << "\n";
            continue;
        }
        if (zone.state() == ZoneRecovery::State::Refused) {
            std::cout << " für " << Quoted(record.file) << ": " << zone.problem() << "\n";
            continue;
        }
        if (zone.state() == ZoneRecovery::State::NeedsCode)
            std::cout << " ("
                      << (zone.direction() == Direction::Encode ? "verschlüsseln" : "entschlüsseln")
                      << ")";
        std::cout << " für " << Quoted(record.file) << "; " << ZoneAdvice(record.file, zone)
                  << "\n";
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
        std::cerr << Quoted(file) << ": der unterbrochene Lauf ("
                  << (zone.direction() == Direction::Encode ? "verschlüsseln" : "entschlüsseln")
                  << ") wird mit seinem Code und seiner Schlüssel-Tiefe (" << code.depth
                  << ") zu Ende geführt." << std::endl;
        const std::string typed = code.ask();
        result = zone.finish(typed, code.depth);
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
            std::cout << "wird nicht gelesen (" << record.problem << ")\n";
            continue;
        }
        std::cout << "Vermerk eines unterbrochenen Laufs, schon ganz kodiert:\n";
        for (const CodedFile& coded : record.files)
            std::cout << "  " << Quoted(coded.state.path)
                      << (coded.direction == BatchDirection::Encrypt ? " (verschlüsselt)\n"
                                                                     : " (entschlüsselt)\n");
    }
    return any;
}

// What an interrupted batch noted about the file: named, then cleared. False when nothing.
bool ClearCodedBefore(const std::string& file, int& status) {
    const auto coded = CodedByInterruptedBatch(file);
    if (!coded)
        return false;
    std::string problem;
    if (ForgetCodedFile(file, problem)) {
        std::cout << CodedBeforeMessage(Quoted(file), *coded) << "; der Vermerk wurde gelöscht.\n";
    } else {
        std::cerr << kProgram << CodedBeforeMessage(Quoted(file), *coded) << "; " << problem << "."
                  << std::endl;
        status = 1;
    }
    return true;
}

int RecoverFile(const std::string& file, const RecoveryCode& code) {
    if (const std::optional<int> status = RecoverZone(file, code))
        return *status;
    int status = 0;
    const bool noted = ClearCodedBefore(file, status);
    const std::vector<FoundJournal> journals = JournalsOf(file);
    if (journals.empty()) {
        if (!noted)
            std::cout << Quoted(file) << ": kein Journal gefunden; nichts zu tun.\n";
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
                std::cerr << kProgram << Quoted(file)
                          << ": ein unterbrochener Lauf hinterließ die Aufzeichnung "
                          << Quoted(zone.recordPath()) << "; " << ZoneAdvice(file, zone)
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
    const BatchDirection direction = encrypt ? BatchDirection::Encrypt : BatchDirection::Decrypt;
    for (const std::string& file : files) {
        if (file == kStandardStream)
            continue;
        const auto coded = CodedByInterruptedBatch(file);
        if (!coded || coded->direction != direction)
            continue;
        std::cerr << kProgram << CodedBeforeMessage(Quoted(file), *coded);
        if (again) {
            std::cerr << "; mit --again wird sie noch einmal kodiert." << std::endl;
            continue;
        }
        std::cerr << "; ein zweites Mal wird sie nur mit --again kodiert. Den Vermerk löschen: "
                     "tolvaran-cli recover "
                  << ShellArgument(file, Shown) << std::endl;
        status = 1;
    }
    return status;
}

int Recover(const std::vector<std::string>& arguments, const RecoveryCode& code) {

    // Signals wait while a file is written; before and after, they end the program.
    const RunSignalScope signals("tolvaran-cli: abgebrochen.\n");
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
            std::cout << "Keine Journale gefunden.\n";
        return 0;
    }
    int status = 0;
    for (const std::string& argument : arguments) {
        struct stat st {};
        if (::stat(argument.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const bool journals = List(argument);
            if (!ListZones(argument) && !journals)
                std::cout << Quoted(argument) << ": keine Journale.\n";
            continue;
        }
        if (::stat(argument.c_str(), &st) != 0) {
            std::cerr << kProgram << Quoted(argument) << ": Datei nicht gefunden." << std::endl;
            status = 1;
            continue;
        }
        status = RecoverFile(argument, code) != 0 ? 1 : status;
    }
    return status;
}

} // namespace tolvaran::cli
