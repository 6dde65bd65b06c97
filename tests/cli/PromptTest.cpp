// Where the code comes from: the terminal without echo (under a pseudo-terminal), or a
// descriptor; and the progress line, which only a terminal gets.
#include "CliFixture.h"
#include "Terminal.h"

#include "engine/Coding.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace clitest {
namespace {

using Prompt = CliTest;
namespace fs = std::filesystem;

TEST_F(Prompt, EncryptAsksTwiceWithoutEchoAndCodesAsTheCodeFileDoes) {
    put(path("plain"), randomBytes(3 << 20, 5));
    ASSERT_EQ(
        run({"encrypt", "--code-file", codeFile("Geheim"), path("plain"), path("expected")}).status,
        0);

    Terminal t({"encrypt", path("plain"), path("typed")});
    ASSERT_TRUE(t.answer("Code: ", "Geheim\n"));
    ASSERT_TRUE(t.answer("Code wiederholen: ", "Geheim\r\n"));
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
    ASSERT_TRUE(t.answer("Code: ", "xyz\n"));
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_EQ(t.seen().find("wiederholen"), std::string::npos);
    EXPECT_EQ(t.seen().find(" von "), std::string::npos) << t.seen();
    EXPECT_EQ(get(path("plain")).size(), 6u);
}

// Each mistake is told at once and asked again; the third ends the run with nothing written.
TEST_F(Prompt, MistakesAreToldAndAskedAgainThreeTimesAtMost) {
    put(path("plain"), "Inhalt");
    Terminal t({"encrypt", path("plain"), path("out")});
    ASSERT_TRUE(t.answer("Code: ", "eins\n"));
    ASSERT_TRUE(t.answer("Code wiederholen: ", "zwei\n"));
    ASSERT_TRUE(t.waitFor("stimmen nicht überein. Noch einmal (Versuch 2 von 3):"));
    ASSERT_TRUE(t.answer("Code: ", "Grüße ω\n")); // refused before it is asked a second time
    ASSERT_TRUE(t.waitFor("enthält das Zeichen \"ω\" (U+03C9), das es in Windows-1252 nicht "
                          "gibt. Noch einmal (Versuch 3 von 3):"));
    ASSERT_TRUE(t.answer("Code: ", "\n"));
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 2);
    EXPECT_TRUE(echo);
    EXPECT_NE(t.seen().find("Der Code ist leer. Nach 3 Versuchen abgebrochen."), std::string::npos)
        << t.seen();
    EXPECT_EQ(t.seen().find("wiederholen: ", t.seen().find("Versuch 2")), std::string::npos)
        << "asked to repeat a code that cannot be used";
    EXPECT_EQ(names(), std::set<std::string>{"plain"});
}

TEST_F(Prompt, AMismatchRetriedCodesWithTheRetriedCode) {
    put(path("plain"), randomBytes(5000, 7));
    ASSERT_EQ(
        run({"encrypt", "--code-file", codeFile("rechts"), path("plain"), path("expected")}).status,
        0);
    Terminal t({"encrypt", "-q", path("plain"), path("out")});
    for (const char* entry : {"links\n", "rechst\n", "rechts\n", "rechts\n"}) {
        ASSERT_TRUE(t.answer(": ", entry));
    }
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_TRUE(get(path("out")) == get(path("expected")));
}

TEST_F(Prompt, CodeFromADescriptorOrAFileWithCrLf) {
    put(path("plain"), randomBytes(10000, 3));
    ASSERT_EQ(run({"encrypt", "--code-file", codeFile("fd-Code"), path("plain"), path("a")}).status,
              0);

    put(path("crlf.code"), "\xEF\xBB\xBF"
                           "fd-Code\r\nzweite Zeile\n"); // with a byte-order mark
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

// The longest code is counted in the characters the cipher uses (Windows-1252), after the
// byte-order mark and line end are taken off, as the window's code dialogs count it: 65535
// umlauts or euro signs are taken from a file or a descriptor, one more is refused.
TEST_F(Prompt, TheLongestCodeIsCountedInWindows1252Characters) {
    const std::string plain = randomBytes(70000, 12);
    put(path("plain"), plain);
    const auto repeated = [](const std::string& utf8, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += utf8;
        return text;
    };
    const struct {
        std::string line;  // as written, line end included
        std::string bytes; // the code the cipher gets; empty: refused
        bool viaFd;
    } cases[] = {
        {"\xEF\xBB\xBF" + repeated("ä", 65535) + "\r\n", std::string(65535, '\xE4'), false},
        {repeated("€", 65535) + "\n", std::string(65535, '\x80'), true},
        {repeated("ä", 65534) + "a\r\n", std::string(65534, '\xE4') + "a", true},
        {repeated("ä", 65536) + "\n", "", false},
        {"\xEF\xBB\xBF" + repeated("€", 65536) + "\r\n", "", true},
        {std::string(65536, 'a') + "\n", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line.size()) + " bytes" + (c.viaFd ? " via fd" : ""));
        put(path("code.txt"), c.line);
        const std::string code = path("code.txt");
        fs::remove(path("out"));
        const Result r = c.viaFd
                             ? run({"encrypt", "--code-fd", "5", path("plain"), path("out")}, "",
                                   [code] { ::dup2(::open(code.c_str(), O_RDONLY), 5); })
                             : run({"encrypt", "--code-file", code, path("plain"), path("out")});
        if (c.bytes.empty()) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("ist zu lang (erlaubt sind höchstens 65535 Zeichen)."),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(path("out")));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        tolvaran::EncodeFile(1, c.bytes, path("plain"), path("expected"));
        EXPECT_TRUE(get(path("out")) == get(path("expected")));
    }
}

// Any signal that ends the program at the prompt gives the terminal its echo back first, and
// the program still ends by that signal. Under "sh -c" nothing else would restore the echo.
TEST_F(Prompt, EverySignalThatEndsThePromptGivesTheEchoBack) {
    put(path("plain"), "Inhalt");
    const struct {
        int signal;
        bool typed; // by the keyboard, to the whole foreground group
    } cases[] = {{SIGQUIT, true},  {SIGQUIT, false}, {SIGUSR1, false},
                 {SIGUSR2, false}, {SIGALRM, false}, {SIGTERM, false},
                 {SIGHUP, false},  {SIGPIPE, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(::strsignal(c.signal)) + (c.typed ? " typed" : ""));
        TerminalSetup setup;
        setup.underShell = true;
        Terminal t({"encrypt", path("plain"), path("out")}, setup);
        ASSERT_TRUE(t.waitFor("Code: "));
        ASSERT_FALSE(t.echoes());
        if (c.typed)
            t.type(c.signal == SIGQUIT ? "\x1c" : "\x03");
        else
            ASSERT_EQ(::kill(t.programPid(), c.signal), 0);
        bool echo = false;
        const int status = t.finish(echo);
        EXPECT_TRUE(echo) << "the terminal was left without echo";
        // A typed signal reaches the shell as well, which then ends by it too.
        if (c.typed)
            EXPECT_TRUE(status == 128 + c.signal ||
                        t.seen().find("Ende " + std::to_string(128 + c.signal)) !=
                            std::string::npos)
                << t.seen();
        else
            EXPECT_NE(t.seen().find("Ende " + std::to_string(128 + c.signal)), std::string::npos)
                << t.seen();
        EXPECT_EQ(names(), std::set<std::string>{"plain"});
    }
}

} // namespace
} // namespace clitest
