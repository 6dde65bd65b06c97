// The code prompt when the user does something else than type a code: Ctrl+Z and fg, Ctrl+C,
// Ctrl+D; in place it always asks twice; a descriptor that is a terminal is refused.
#include "CliFixture.h"
#include "Terminal.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace clitest {
namespace {

using PromptRules = CliTest;

// An environment variable as the programs started while it lives see it (unset for nullopt),
// given back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The shell gives the terminal its own settings (echo on) while the program is stopped; after
// fg the prompt comes anew with echo off, and what was typed before the stop counts for nothing.
TEST_F(PromptRules, StopAndContinueTurnEchoOffAgainAndRedrawThePrompt) {
    put(path("plain"), randomBytes(4000, 2));
    ASSERT_EQ(
        run({"encrypt", "--code-file", codeFile("Geheim"), path("plain"), path("expected")}).status,
        0);
    Terminal t({"encrypt", "-q", path("plain"), path("out")}, {.jobControl = true});
    ASSERT_TRUE(t.waitFor("Code: "));
    t.type("Geh");
    t.type("\x1a"); // Ctrl+Z
    ASSERT_TRUE(t.waitFor("[gestoppt]"));
    EXPECT_TRUE(t.echoes()) << "the stopped program kept the terminal without echo";
    t.type("fg\n");
    ASSERT_TRUE(t.waitFor("Code: "));
    EXPECT_FALSE(t.echoes()) << "echo on after fg";
    t.type("Geheim\n");
    ASSERT_TRUE(t.waitFor("Code wiederholen: "));
    t.type("Geheim\n");
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_TRUE(echo);
    EXPECT_EQ(t.seen().find("Geheim"), std::string::npos) << "the code was echoed";
    EXPECT_TRUE(get(path("out")) == get(path("expected")));
}

TEST_F(PromptRules, CtrlCAndCtrlDCancelWithTheEchoBack) {
    put(path("plain"), "Inhalt");
    const struct {
        const char* keys;
        int status;
        const char* message;
    } cases[] = {
        {"\x03", 130, "abgebrochen; nichts wurde kodiert."},
        {"\x04", 2, "Code-Eingabe abgebrochen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Terminal t({"encrypt", path("plain"), path("out")});
        ASSERT_TRUE(t.waitFor("Code: "));
        t.type(c.keys);
        bool echo = false;
        EXPECT_EQ(t.finish(echo), c.status) << t.seen();
        EXPECT_TRUE(echo);
        EXPECT_NE(t.seen().find(c.message), std::string::npos) << t.seen();
        EXPECT_EQ(names(), std::set<std::string>{"plain"});
    }
}

TEST_F(PromptRules, InPlaceAsksTwiceEvenToDecrypt) {
    put(path("coded"), "abcdef");
    Terminal t({"decrypt", "-q", "--in-place", path("coded")});
    ASSERT_TRUE(t.waitFor("Code: "));
    t.type("xyz\n");
    ASSERT_TRUE(t.waitFor("Code wiederholen: "));
    t.type("xyz\n");
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_NE(get(path("coded")), "abcdef");
}

TEST_F(PromptRules, ACodeDescriptorThatIsATerminalIsRefused) {
    put(path("plain"), "Inhalt");
    Terminal t({"encrypt", "--code-fd", "0", path("plain"), path("out")});
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 2);
    EXPECT_NE(t.seen().find("Dateideskriptor 0 ist ein Terminal"), std::string::npos) << t.seen();
    EXPECT_EQ(names(), std::set<std::string>{"plain"});
}

// The progress line is cut to the terminal's width, never wrapped, and its last state gives
// the time taken.
TEST_F(PromptRules, ProgressFitsTheTerminalAndEndsWithTheTimeTaken) {
    const std::string name = "ein-recht-langer-Dateiname-für-die-Fortschrittsanzeige.bin";
    put(path(name), randomBytes(3 << 20, 1));
    for (const int columns : {30, 64, 200}) {
        SCOPED_TRACE(columns);
        Terminal t({"encrypt", "--code-file", codeFile("abc"), path(name), path("out")},
                   {.columns = static_cast<unsigned short>(columns)});
        bool echo = false;
        ASSERT_EQ(t.finish(echo), 0) << t.seen();
        std::string last;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= t.seen().size(); ++i) {
            if (i < t.seen().size() && t.seen()[i] != '\r' && t.seen()[i] != '\n')
                continue;
            std::string line = t.seen().substr(start, i - start);
            if (const auto clear = line.find("\033[K"); clear != std::string::npos)
                line.erase(clear);
            std::size_t width = 0;
            for (const char ch : line)
                width += (static_cast<unsigned char>(ch) & 0xC0u) != 0x80u;
            EXPECT_LT(width, static_cast<std::size_t>(columns)) << line;
            if (!line.empty())
                last = line;
            start = i + 1;
        }
        if (columns < 64)
            continue; // too narrow for all figures: cut, but still one line
        EXPECT_NE(last.find("3,0 MiB von 3,0 MiB (100 %)"), std::string::npos) << last;
        EXPECT_NE(last.find(", Dauer "), std::string::npos) << last;
        EXPECT_EQ(last.find("Fortschrittsanzeige") == std::string::npos, columns < 100) << last;
    }
}

// The figures follow the language's way of writing numbers; a terminal that knows no control
// sequences gets none, only the carriage return and blanks over a longer line before.
TEST_F(PromptRules, ProgressSpeaksTheLanguageAndTheTerminal) {
    put(path("plain"), randomBytes(3 << 20, 1));
    const std::string code = codeFile("abc");
    {
        const ScopedEnv all("LC_ALL", std::nullopt), lang("LANG", "C.UTF-8"),
            language("LANGUAGE", "en");
        Terminal t({"encrypt", "--code-file", code, path("plain"), path("out")});
        bool echo = false;
        ASSERT_EQ(t.finish(echo), 0) << t.seen();
        EXPECT_NE(t.seen().find("3.0 MiB of 3.0 MiB (100 %)"), std::string::npos) << t.seen();
        EXPECT_TRUE(std::regex_search(t.seen(), std::regex(", took [0-9]+\\.[0-9] s"))) << t.seen();
        EXPECT_EQ(t.seen().find(','), t.seen().find(", ")) << "a decimal comma: " << t.seen();
    }
    const struct {
        std::optional<std::string> term;
        bool escapes;
    } terminals[] = {{"dumb", false}, {std::nullopt, false}, {"", false}, {"xterm", true}};
    for (const auto& c : terminals) {
        SCOPED_TRACE(c.term.value_or("(unset)"));
        const ScopedEnv term("TERM", c.term);
        Terminal t({"encrypt", "--code-file", code, path("plain"), path("out")});
        bool echo = false;
        ASSERT_EQ(t.finish(echo), 0) << t.seen();
        EXPECT_NE(t.seen().find("3,0 MiB von 3,0 MiB (100 %)"), std::string::npos) << t.seen();
        EXPECT_EQ(t.seen().find('\033') != std::string::npos, c.escapes) << t.seen();
    }
}

// The files of a batch share one line, each drawn over the one before; one line end closes it.
TEST_F(PromptRules, ABatchOfSmallFilesSharesOneProgressLine) {
    std::vector<std::string> args{"encrypt", "--code-file", codeFile("abc"), "--in-place"};
    for (int i = 0; i < 12; ++i) {
        args.push_back(path("klein" + std::to_string(i)));
        put(args.back(), "Inhalt " + std::to_string(i));
    }
    Terminal t(args);
    bool echo = false;
    ASSERT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_EQ(std::count(t.seen().begin(), t.seen().end(), '\n'), 1) << t.seen();
    EXPECT_NE(t.seen().find("klein0: "), std::string::npos) << t.seen();
    EXPECT_NE(t.seen().find("klein11: 9 B von 9 B (100 %)"), std::string::npos) << t.seen();
}

// A pipe that brings 1.5 MiB and then nothing for a while: the line shows what came, although
// no buffer was filled and no more bytes come to draw it.
TEST_F(PromptRules, AStalledPipeShowsWhatCame) {
    const std::string fifo = path("rohr");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Terminal t({"encrypt", "--code-file", codeFile("abc"), fifo, path("out")});
    const int writer = ::open(fifo.c_str(), O_WRONLY); // waits for the program to read
    ASSERT_GE(writer, 0);
    const std::string bytes = randomBytes(3 << 19, 4);
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(t.waitFor("rohr: 1,5 MiB")) << t.seen();
    ::close(writer);
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_EQ(get(path("out")).size(), bytes.size());
}

} // namespace
} // namespace clitest
