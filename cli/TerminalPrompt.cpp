#include "cli/TerminalPrompt.h"

#include "cli/CliErrors.h"
#include "cli/LineReader.h"
#include "cli/Signals.h"
#include "engine/Translate.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStop(int signal) {
    g_stopSignal = signal;
}

// While a prompt waits, Ctrl+Z only sets a flag: the read returns, the prompt puts the
// terminal back as it found it and only then lets the process stop.
class StopHandler {
  public:
    StopHandler() {
        struct sigaction action {};
        action.sa_handler = OnStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTSTP, &action, &m_old);
    }
    StopHandler(const StopHandler&) = delete;
    StopHandler& operator=(const StopHandler&) = delete;
    ~StopHandler() { ::sigaction(SIGTSTP, &m_old, nullptr); }

    // Stops the process as the signal would have, and returns once it is continued.
    void stopNow() {
        g_stopSignal = 0;
        ::sigaction(SIGTSTP, &m_old, nullptr);
        ::kill(::getpid(), SIGTSTP);
        struct sigaction action {};
        action.sa_handler = OnStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTSTP, &action, nullptr);
    }

  private:
    struct sigaction m_old {};
};

// What the handler of a fatal signal puts back before the process ends by that signal.
int g_silencedTty = -1;
termios g_ttyAsFound{};

extern "C" void OnFatal(int signal) {
    if (g_silencedTty >= 0)
        ::tcsetattr(g_silencedTty, TCSANOW, &g_ttyAsFound);
    // The signal is blocked while its handler runs: it comes again on the way out, now with
    // its own action, and ends the process as if it had never been caught.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// Every signal whose default action ends the process, where nothing else has taken it (an
// ignored one stays ignored; Ctrl+C, kill and a log-out have their handlers in cli/Signals.h,
// Ctrl+Z its own above). Without this, Ctrl+\, SIGUSR1 or an alarm at the prompt would leave
// the terminal without echo.
class FatalSignals {
  public:
    FatalSignals() {
        struct sigaction action {};
        action.sa_handler = OnFatal;
        sigemptyset(&action.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (!endsTheProcess(signal) || ::sigaction(signal, nullptr, &m_old[signal]) != 0 ||
                m_old[signal].sa_handler != SIG_DFL || (m_old[signal].sa_flags & SA_SIGINFO))
                continue;
            if (::sigaction(signal, &action, nullptr) == 0)
                m_taken[signal] = true;
        }
    }
    FatalSignals(const FatalSignals&) = delete;
    FatalSignals& operator=(const FatalSignals&) = delete;
    ~FatalSignals() {
        for (int signal = 1; signal < NSIG; ++signal)
            if (m_taken[signal])
                ::sigaction(signal, &m_old[signal], nullptr);
    }

  private:
    static bool endsTheProcess(int signal) {
        switch (signal) {
        case SIGKILL:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGCONT:
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH:
            return false;
        default:
            return true;
        }
    }

    struct sigaction m_old[NSIG] {};
    bool m_taken[NSIG]{};
};

// Echo off for the life of the object; the settings found come back in any case, also when a
// signal ends the process meanwhile.
class Silence {
  public:
    explicit Silence(int tty) : m_tty(tty) {
        m_terminal = ::tcgetattr(tty, &m_old) == 0;
        if (!m_terminal)
            return;
        g_ttyAsFound = m_old;
        g_silencedTty = tty;
        m_fatal.emplace();
        termios silent = m_old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &silent);
    }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;
    ~Silence() {
        if (!m_terminal)
            return;
        ::tcsetattr(m_tty, TCSAFLUSH, &m_old);
        m_fatal.reset();
        g_silencedTty = -1;
    }

  private:
    int m_tty;
    bool m_terminal = false;
    termios m_old{};
    std::optional<FatalSignals> m_fatal;
};

enum class Outcome { Line, Stopped, EndOfInput, Interrupted };

// Waits until the terminal has something to read or a signal came. The flags are looked at
// with the signals blocked and the wait unblocks them atomically, so that a signal arriving
// just before the wait cannot leave it waiting for good.
enum class Wake { Readable, Interrupted, Stopped };

Wake WaitReadable(int fd) {
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP})
        sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old);
    Wake wake = Wake::Readable;
    for (;;) {
        if (InterruptArrived()) {
            wake = Wake::Interrupted;
            break;
        }
        if (g_stopSignal) {
            wake = Wake::Stopped;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::ppoll(&p, 1, nullptr, &old) > 0 || errno != EINTR)
            break; // readable, or the read tells what is wrong
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return wake;
}

} // namespace

TerminalPrompt::TerminalPrompt() : m_tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (m_tty.get() < 0)
        throw Refusal(Tr("Kein Terminal für die Code-Eingabe: --code-file oder --code-fd "
                         "verwenden."));
}

TerminalPrompt::~TerminalPrompt() = default;

void TerminalPrompt::say(std::string_view text) const {
    while (!text.empty()) {
        const ssize_t n = ::write(m_tty.get(), text.data(), text.size());
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string TerminalPrompt::ask(std::string_view prompt) {
    StopHandler stops;
    FlaggedSignals interrupts;
    for (;;) {
        std::string line;
        Outcome outcome = Outcome::Line;
        {
            const Silence silence(m_tty.get());
            say(prompt);
            for (;;) {
                const Wake wake = WaitReadable(m_tty.get());
                if (wake == Wake::Interrupted) {
                    say("\n"); // whatever is said next begins a line of its own
                    outcome = Outcome::Interrupted;
                    break;
                }
                if (wake == Wake::Stopped) {
                    outcome = Outcome::Stopped;
                    break;
                }
                char c = 0;
                const ssize_t n = ::read(m_tty.get(), &c, 1);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw Refusal(Tr("Der Code konnte nicht vom Terminal gelesen werden."));
                if (n == 0) {
                    if (line.empty())
                        outcome = Outcome::EndOfInput;
                    break;
                }
                if (c == '\n')
                    break;
                AppendCodeByte(line, c);
            }
        } // the terminal's own settings are back from here on
        switch (outcome) {
        case Outcome::Line:
            return line;
        case Outcome::EndOfInput:
            say("\n");
            throw Refusal(Tr("Code-Eingabe abgebrochen; nichts wurde kodiert."));
        case Outcome::Interrupted:
            // With the echo back: a run's clean-up ends the program from here.
            interrupts.passOn();
            throw Interrupted{};
        case Outcome::Stopped:
            say("\n");
            stops.stopNow();
            break; // continued: ask again from the start
        }
    }
}

} // namespace tolvaran::cli
