#include "cli/TerminalPrompt.h"

#include "cli/CliErrors.h"
#include "cli/LineReader.h"
#include "cli/Signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void onStop(int signal) {
    g_stopSignal = signal;
}

// While a prompt waits, Ctrl+Z only sets a flag: the read returns, the prompt puts the
// terminal back as it found it and only then lets the process stop.
class StopHandler {
  public:
    StopHandler() {
        struct sigaction action {};
        action.sa_handler = onStop;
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
        action.sa_handler = onStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTSTP, &action, nullptr);
    }

  private:
    struct sigaction m_old {};
};

// Echo off for the life of the object; the settings found come back in any case.
class Silence {
  public:
    explicit Silence(int tty) : m_tty(tty) {
        m_terminal = ::tcgetattr(tty, &m_old) == 0;
        if (!m_terminal)
            return;
        termios silent = m_old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &silent);
    }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;
    ~Silence() {
        if (m_terminal)
            ::tcsetattr(m_tty, TCSAFLUSH, &m_old);
    }

  private:
    int m_tty;
    bool m_terminal = false;
    termios m_old{};
};

enum class Outcome { Line, Stopped, EndOfInput };

// Waits until the terminal has something to read or a signal came. The flags are looked at
// with the signals blocked and the wait unblocks them atomically, so that a signal arriving
// just before the wait cannot leave it waiting for good.
enum class Wake { Readable, Interrupted, Stopped };

Wake waitReadable(int fd) {
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP})
        sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old);
    Wake wake = Wake::Readable;
    for (;;) {
        if (interrupted()) {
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
        throw Refusal("Kein Terminal für die Code-Eingabe: --code-file oder --code-fd "
                      "verwenden.");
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
    for (;;) {
        std::string line;
        Outcome outcome = Outcome::Line;
        {
            const Silence silence(m_tty.get());
            say(prompt);
            for (;;) {
                const Wake wake = waitReadable(m_tty.get());
                if (wake == Wake::Interrupted) {
                    say("\n");
                    throw Interrupted{};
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
                    throw Refusal("Der Code konnte nicht vom Terminal gelesen werden.");
                if (n == 0) {
                    if (line.empty())
                        outcome = Outcome::EndOfInput;
                    break;
                }
                if (c == '\n')
                    break;
                appendCodeByte(line, c);
            }
        } // the terminal's own settings are back from here on
        switch (outcome) {
        case Outcome::Line:
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        case Outcome::EndOfInput:
            say("\n");
            throw Refusal("Code-Eingabe abgebrochen; nichts wurde kodiert.");
        case Outcome::Stopped:
            say("\n");
            stops.stopNow();
            break; // continued: ask again from the start
        }
    }
}

} // namespace tolvaran::cli
