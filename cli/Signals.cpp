/*
 * Keeps the last interrupt's number in one process-wide flag, written by the handler and read by
 * the query functions. Nothing here clears it, so a signal the program outlives is still reported
 * by later checks. FlaggedSignals puts the same handler in place for a while, then gives back
 * those it displaced.
 */
#include "cli/Signals.h"

#include <csignal>
#include <initializer_list>

namespace tolvaran::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int signal) {
    g_signal = signal;
}

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

FlaggedSignals::FlaggedSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // An ignored signal is left alone; m_taken marks only those whose m_old entry must go back.
    for (int i = 0; i < 3; ++i)
        m_taken[i] = sigaction(kInterrupts[i], nullptr, &m_old[i]) == 0 &&
                     m_old[i].sa_handler != SIG_IGN &&
                     sigaction(kInterrupts[i], &action, nullptr) == 0;
}

void FlaggedSignals::restore() noexcept {
    for (int i = 0; i < 3; ++i)
        if (m_taken[i])
            sigaction(kInterrupts[i], &m_old[i], nullptr);
    // With the marks cleared, the destructor's restore after passOn changes nothing.
    m_taken[0] = m_taken[1] = m_taken[2] = false;
}

void FlaggedSignals::passOn() {
    // The earlier handlers must be back before the raise, or it would only set the flag again.
    restore();
    if (g_signal != 0)
        std::raise(g_signal);
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the program was started to ignore (nohup, a background job) stays ignored,
        // also once the run's own handlers take over.
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptArrived() noexcept {
    return g_signal != 0;
}

int InterruptSignal() noexcept {
    return g_signal;
}

} // namespace tolvaran::cli
