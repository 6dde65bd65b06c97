#pragma once
// The companion's signal handling until the coding begins: an interrupt only sets a flag,
// which the code's readers check, so that the terminal gets its echo back before the program
// ends. From the coding on, the engine's RunSignalScope (engine/RunSignals.h) tidies up and
// ends the program by the signal.

#include <csignal>

namespace tolvaran::cli {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (without SA_RESTART, so that a waiting
// read returns) where the signal is not ignored already, and ignores SIGXFSZ so that a file-size
// limit becomes an error of the write.
void InstallSignalHandlers();

// While it lives, SIGINT, SIGTERM and SIGHUP only set the flag, also where a run's clean-up
// (RunSignalScope) has taken them: a prompt ends its line and gives the terminal its echo back
// first. At its end the earlier handlers come back.
class FlaggedSignals {
  public:
    FlaggedSignals();
    FlaggedSignals(const FlaggedSignals&) = delete;
    FlaggedSignals& operator=(const FlaggedSignals&) = delete;
    ~FlaggedSignals() { restore(); }
    // Gives the signal that came to the earlier handler: a run's clean-up tidies up and ends
    // the program; the companion's own handler notes it, and this returns.
    void passOn();

  private:
    void restore() noexcept;
    struct sigaction m_old[3]{};
    bool m_taken[3]{};
};

bool InterruptArrived() noexcept;
int InterruptSignal() noexcept; // the signal that arrived, 0 if none

} // namespace tolvaran::cli
