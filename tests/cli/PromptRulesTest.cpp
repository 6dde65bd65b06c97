// The code prompt when the user does something else than type a code: Ctrl+Z and fg, Ctrl+C,
// Ctrl+D; in place it always asks twice; a descriptor that is a terminal is refused.
#include "CliFixture.h"
#include "Terminal.h"

#include <unistd.h>

namespace clitest {
namespace {

using PromptRules = CliTest;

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

} // namespace
} // namespace clitest
