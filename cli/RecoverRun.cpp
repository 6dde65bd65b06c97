#include "cli/RecoverRun.h"

#include "cli/Messages.h"
#include "cli/Options.h"
#include "engine/Journal.h"
#include "engine/Paths.h"
#include "engine/Recovery.h"
#include "engine/RunSignals.h"

#include <iostream>
#include <set>
#include <sys/stat.h>

namespace tolvaran::cli {

namespace {

constexpr const char* kProgram = "tolvaran-cli: ";

std::string quoted(const std::string& text) {
    return "„" + text + "“";
}

// Lists the journals of one folder; false when it holds none.
bool list(const std::string& folder) {
    bool any = false;
    for (const FoundJournal& journal : JournalsIn(folder)) {
        any = true;
        std::cout << quoted(journal.path) << ": ";
        if (!journal.complete) {
            std::cout << "unvollständig (der Lauf brach vor dem Überschreiben ab; die Datei "
                         "blieb unberührt)\n";
            continue;
        }
        std::cout << "vollständig, für";
        const char* separator = " ";
        for (const JournalPart& part : journal.parts) {
            std::cout << separator << quoted(part.path);
            separator = ", ";
        }
        std::cout << "\n";
    }
    return any;
}

int recoverFile(const std::string& file) {
    const std::vector<FoundJournal> journals = JournalsOf(file);
    if (journals.empty()) {
        std::cout << quoted(file) << ": kein Journal gefunden; nichts zu tun.\n";
        return 0;
    }
    int status = 0;
    for (const FoundJournal& journal : journals) {
        for (const RecoveryStep& step : FinishFromJournal(journal, file)) {
            std::ostream& out = step.result == RecoveryStep::Result::Failed ? std::cerr : std::cout;
            if (step.result == RecoveryStep::Result::Failed)
                status = 1;
            out << (step.result == RecoveryStep::Result::Failed ? kProgram : "");
            if (!step.file.empty())
                out << quoted(step.file) << ": ";
            out << step.text << "." << std::endl;
        }
    }
    return status;
}

} // namespace

int refuseInterrupted(const std::vector<std::string>& files) {
    int status = 0;
    JournalCache cache; // each folder read once, however many files lie in it
    for (const std::string& file : files) {
        if (file == kStandardStream)
            continue;
        if (const auto journal = InterruptedRunOf(file, &cache)) {
            std::cerr << kProgram
                      << InterruptedRunMessage(shownName(file), *journal, RecoverCommand(file))
                      << std::endl;
            status = 1;
        }
    }
    return status;
}

int recover(const std::vector<std::string>& arguments) {
    // Signals wait while a file is written; before and after, they end the program.
    const RunSignalScope signals("tolvaran-cli: abgebrochen.\n");
    if (arguments.empty()) {
        bool any = false;
        std::set<std::string> seen;
        for (const std::string& place : JournalPlaces(".")) {
            if (place == JournalPlaces(".").front() || !seen.insert(place).second)
                continue;
            any = list(place) || any;
        }
        if (!any)
            std::cout << "Keine Journale gefunden.\n";
        return 0;
    }
    int status = 0;
    for (const std::string& argument : arguments) {
        struct stat st {};
        if (::stat(argument.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!list(argument))
                std::cout << quoted(argument) << ": keine Journale.\n";
            continue;
        }
        if (::stat(argument.c_str(), &st) != 0) {
            std::cerr << kProgram << quoted(argument) << ": Datei nicht gefunden." << std::endl;
            status = 1;
            continue;
        }
        status = recoverFile(argument) != 0 ? 1 : status;
    }
    return status;
}

} // namespace tolvaran::cli
