// Where the code comes from: the terminal without echo (under a pseudo-terminal), or a
// descriptor; and the progress line, which only a terminal gets.
#include "CliFixture.h"

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace clitest {
namespace {

// The program on a pseudo-terminal: what it writes there, and answers to its prompts.
class Terminal {
  public:
    explicit Terminal(const std::vector<std::string>& args) {
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0)
            ExecCli(args);
    }
    ~Terminal() {
        if (m_master >= 0)
            ::close(m_master);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    // Reads until `text` has appeared (true) or the program has closed the terminal.
    bool waitFor(const std::string& text) {
        while (m_seen.find(text) == std::string::npos) {
            if (!readSome())
                return false;
        }
        return true;
    }
    void type(const std::string& line) {
        ASSERT_GT(::write(m_master, line.data(), line.size()), 0);
    }

    // Reads to the end and returns the exit status; `echoAfter` tells whether the terminal
    // echoes again once the program has ended.
    int finish(bool& echoAfter) {
        while (readSome()) {
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        termios settings{};
        echoAfter = ::tcgetattr(m_master, &settings) == 0 && (settings.c_lflag & ECHO);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& seen() const { return m_seen; }

  private:
    bool readSome() {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) // a deadline only against a hanging test
            return false;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return false; // EIO once the program has gone
        m_seen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int m_master = -1;
    pid_t m_pid = -1;
    std::string m_seen;
};

using Prompt = CliTest;

TEST_F(Prompt, EncryptAsksTwiceWithoutEchoAndCodesAsTheCodeFileDoes) {
    put(path("plain"), randomBytes(3 << 20, 5));
    ASSERT_EQ(
        run({"encrypt", "--code-file", codeFile("Geheim"), path("plain"), path("expected")}).status,
        0);

    Terminal t({"encrypt", path("plain"), path("typed")});
    ASSERT_TRUE(t.waitFor("Code: "));
    t.type("Geheim\n");
    ASSERT_TRUE(t.waitFor("Code wiederholen: "));
    t.type("Geheim\r\n");
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_TRUE(echo) << "the terminal's echo was not given back";
    EXPECT_EQ(t.seen().find("Geheim"), std::string::npos) << "the code was echoed";
    EXPECT_NE(t.seen().find("3,0 MiB von 3,0 MiB (100 %)"), std::string::npos)
        << "no progress line on a terminal: " << t.seen();
    EXPECT_TRUE(get(path("typed")) == get(path("expected")));
}

TEST_F(Prompt, DecryptAsksOnceAndQuietShowsNoProgress) {
    put(path("coded"), "abcdef");
    Terminal t({"decrypt", "-q", path("coded"), path("plain")});
    ASSERT_TRUE(t.waitFor("Code: "));
    t.type("xyz\n");
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_EQ(t.seen().find("wiederholen"), std::string::npos);
    EXPECT_EQ(t.seen().find(" von "), std::string::npos) << t.seen();
    EXPECT_EQ(get(path("plain")).size(), 6u);
}

TEST_F(Prompt, DifferentEntriesAreRefusedAndNothingIsWritten) {
    put(path("plain"), "Inhalt");
    Terminal t({"encrypt", path("plain"), path("out")});
    ASSERT_TRUE(t.waitFor("Code: "));
    t.type("eins\n");
    ASSERT_TRUE(t.waitFor("Code wiederholen: "));
    t.type("zwei\n");
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 2);
    EXPECT_TRUE(echo);
    EXPECT_NE(t.seen().find("stimmen nicht überein"), std::string::npos) << t.seen();
    EXPECT_EQ(names(), std::set<std::string>{"plain"});
}

TEST_F(Prompt, CodeFromADescriptorOrAFileWithCrLf) {
    put(path("plain"), randomBytes(10000, 3));
    ASSERT_EQ(run({"encrypt", "--code-file", codeFile("fd-Code"), path("plain"), path("a")}).status,
              0);

    put(path("crlf.code"), "fd-Code\r\nzweite Zeile\n");
    ASSERT_EQ(run({"encrypt", "--code-file", path("crlf.code"), path("plain"), path("b")}).status,
              0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "fd-Code\n", 8), 8);
    ::close(fds[1]);
    const int readEnd = fds[0];
    const Result r = run({"encrypt", "--code-fd", "5", path("plain"), path("c")}, "",
                         [readEnd] { ::dup2(readEnd, 5); });
    ::close(fds[0]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "progress or prompt on a standard error that is no terminal";

    // Standard input is a descriptor like any other.
    EXPECT_EQ(run({"encrypt", "--code-fd", "0", path("plain"), path("d")}, "fd-Code").status, 0);

    EXPECT_TRUE(get(path("b")) == get(path("a")));
    EXPECT_TRUE(get(path("c")) == get(path("a")));
    EXPECT_TRUE(get(path("d")) == get(path("a")));
}

} // namespace
} // namespace clitest
