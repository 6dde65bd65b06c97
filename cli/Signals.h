#pragma once
// The companion's signal handling: an interrupt only sets a flag, which the reading loops
// check, so that a run ends through its destructors (no temporary file left behind) and the
// terminal gets its echo back.

namespace tolvaran::cli {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (without SA_RESTART, so that a waiting
// read returns), and ignores SIGXFSZ so that a file-size limit becomes an error of the write.
void installSignalHandlers();

bool interrupted() noexcept;
int interruptSignal() noexcept; // the signal that arrived, 0 if none

} // namespace tolvaran::cli
