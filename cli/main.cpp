// tolvaran-cli: codes files as the window does, for scripts and many files at once.
#include "cli/Cli.h"
#include "cli/Signals.h"
#include "engine/Translate.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    tolvaran::ChooseLanguage(tolvaran::DefaultLocaleDir());
    tolvaran::cli::InstallSignalHandlers();
    return tolvaran::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
