#pragma once
// The companion's signal handling until the coding begins: an interrupt only sets a flag,
// which the code's readers check, so that the terminal gets its echo back before the program
// ends. From the coding on, the engine's RunSignalScope (engine/RunSignals.h) tidies up and
// ends the program by the signal.

namespace tolvaran::cli {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (without SA_RESTART, so that a waiting
// read returns) where the signal is not ignored already, and ignores SIGXFSZ so that a file-size
// limit becomes an error of the write.
void InstallSignalHandlers();

bool InterruptArrived() noexcept;
int InterruptSignal() noexcept; // the signal that arrived, 0 if none

} // namespace tolvaran::cli
