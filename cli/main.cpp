// tolvaran-cli: codes files as the window does, for scripts and many files at once.
#include "cli/Cli.h"
#include "cli/Signals.h"
#include "engine/CoreDumps.h"
#include "engine/Translate.h"

#include <clocale>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before any code is read: no core dump may hold one.
    tolvaran::KeepOutOfCoreDumps();
    tolvaran::ChooseLanguage(tolvaran::DefaultLocaleDir());
    // Figures stay as in every language ("1.5 MiB", "-d 5"): printf and strtod keep the C
    // locale's point, whichever language speaks.
    std::setlocale(LC_NUMERIC, "C");
    tolvaran::cli::InstallSignalHandlers();
    return tolvaran::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
