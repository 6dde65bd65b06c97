/*
 * Runs the companion on the far side of a pseudo-terminal, directly, as a job, under sh or under
 * strace, while the test holds the master side. All output passes through readSome into m_seen;
 * waitFor searches it from m_mark onwards, so prompts must be awaited in the order they appear.
 * finish drains the output and collects the status, after which the destructor only has the master
 * left to close.
 */
#include "Terminal.h"

#include "CliFixture.h"
#include "Traced.h"

#include <csignal>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace clitest {

namespace {

// In the terminal's session leader: runs the companion as a foreground job and plays the
// shell's part when it stops. Never returns.
[[noreturn]] void RunAsJob(const std::vector<std::string>& args) {
    ::signal(SIGTTOU, SIG_IGN);
    // Parent and child both set the process group and the foreground group, so it does not matter
    // which runs first. SIGTTOU is ignored because tcsetpgrp from a background group would stop
    // the caller; the child restores it, since ignored signals stay ignored across exec.
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
        ExecCli(args);
    }
    ::setpgid(job, job);
    ::tcsetpgrp(STDIN_FILENO, job);
    for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED) < 0)
            ::_exit(122);
        if (!WIFSTOPPED(status))
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        termios settings{};
        ::tcgetattr(STDIN_FILENO, &settings);
        settings.c_lflag |= ECHO;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
        (void)!::write(STDOUT_FILENO, "[gestoppt]\n", 11);
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        }
        ::tcsetpgrp(STDIN_FILENO, job);
        ::kill(-job, SIGCONT);
    }
}

} // namespace

Terminal::Terminal(const std::vector<std::string>& args, TerminalSetup setup) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = setup.columns;
    m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
    if (m_pid == 0) {
        if (setup.jobControl)
            RunAsJob(args);
        if (setup.underShell) {
            // The program becomes $0 and its arguments "$@", so an argument with blanks stays
            // whole.
            std::vector<const char*> argv{"/bin/sh", "-c", "\"$0\" \"$@\"; echo \"Ende $?\"",
                                          TOLVARAN_CLI};
            for (const auto& a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            ::execv(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(121);
        }
        if (!setup.traced.empty())
            ExecTraced(setup.traced, args);
        ExecCli(args);
    }
}

// Closing the master first hangs up the terminal, so a program still waiting for input is not
// waited for with its terminal open.
Terminal::~Terminal() {
    if (m_master >= 0)
        ::close(m_master);
    if (m_pid > 0)
        ::waitpid(m_pid, nullptr, 0);
}

// Takes the first child listed; with none, as when the program runs directly, m_pid is the answer.
pid_t Terminal::programPid() const {
    std::ifstream children("/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) +
                           "/children");
    pid_t child = -1;
    return children >> child ? child : m_pid;
}

// With "Kode: Kode: " seen, waiting twice for "Kode: " moves m_mark to 6, then 12. A failed wait
// leaves it unchanged.
bool Terminal::waitFor(const std::string& text) {
    for (;;) {
        const auto at = m_seen.find(text, m_mark);
        if (at != std::string::npos) {
            m_mark = at + text.size();
            return true;
        }
        if (!readSome())
            return false;
    }
}

void Terminal::type(const std::string& keys) {
    ASSERT_EQ(::write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

bool Terminal::answer(const std::string& prompt, const std::string& keys) {
    if (!waitFor(prompt))
        return false;
    type(keys);
    return true;
}

bool Terminal::echoes() const {
    termios settings{};
    return ::tcgetattr(m_master, &settings) == 0 && (settings.c_lflag & ECHO);
}

int Terminal::finish(bool& echoAfter) {
    // Draining comes before waitpid because a program blocked on a full terminal buffer would not
    // exit.
    while (readSome()) {
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    echoAfter = echoes();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Terminal::readSome() {
    pollfd p{m_master, POLLIN, 0};
    // The 20 seconds apply to each call, so output that keeps coming renews them.
    if (::poll(&p, 1, 20000) <= 0) // a deadline only against a hanging test
        return false;
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0)
        return false; // EIO once the program has gone
    m_seen.append(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace clitest
