#pragma once
// The companion on a pseudo-terminal: what it writes there, and answers to its prompts.
// Optionally under a small job-control shell, so that Ctrl+Z really stops it and "fg" (typed
// as a line) continues it, the shell giving the terminal its own settings back in between
// (echo on) as a real shell does.

#include <string>
#include <sys/types.h>
#include <vector>

namespace clitest {

struct TerminalSetup {
    unsigned short columns = 80;
    bool jobControl = false; // "[gestoppt]" when the program stops; a typed line continues it
    // Under "sh -c" without job control, as a script runs it: nothing but the program itself
    // gives the terminal its settings back. The shell says "Ende" and the program's status.
    bool underShell = false;
    // When given, the companion runs under strace with these options (to inject a signal).
    std::vector<std::string> traced = {};
};

class Terminal {
  public:
    explicit Terminal(const std::vector<std::string>& args, TerminalSetup setup = {});
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // Reads until `text` has appeared after the last text waited for (true), or the program
    // has closed the terminal.
    bool waitFor(const std::string& text);
    void type(const std::string& keys);
    // Waits for `prompt` and types `keys` in answer; false when the prompt never came.
    bool answer(const std::string& prompt, const std::string& keys);

    // Whether the terminal echoes typed text now.
    bool echoes() const;

    // Reads to the end and returns the exit status (128 + signal if it died by one); `echoAfter`
    // tells whether the terminal echoes again once the program has ended.
    int finish(bool& echoAfter);
    const std::string& seen() const { return m_seen; }
    pid_t pid() const { return m_pid; } // the program, or the shell that runs it
    pid_t programPid() const;           // the program itself, also under a shell

  private:
    bool readSome();

    int m_master = -1;
    pid_t m_pid = -1;
    std::string m_seen;
    std::size_t m_mark = 0;
};

} // namespace clitest
