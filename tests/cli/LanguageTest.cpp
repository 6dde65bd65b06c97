// The companion in the locale's language: under English its help, refusals, summary lines,
// find-depth's and recover's output hold no German word; under C.UTF-8 they are the German of
// today. The summary's numbers take each language's plural.
#include "CliFixture.h"
#include "tests/support/GermanWords.h"

#include <algorithm>
#include <cstdlib>
#include <sys/resource.h>

namespace {

using namespace clitest;

enum class Language { German, English };

class CliLanguage : public CliTest {
  protected:
    Result runIn(Language language, const std::vector<std::string>& args,
                 const std::function<void()>& inChild = {}) const {
        return run(args, "", [language, inChild] {
            ::unsetenv("LC_ALL");
            ::unsetenv("LC_MESSAGES");
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("LANGUAGE", language == Language::English ? "en" : "", 1);
            if (inChild)
                inChild();
        });
    }

    // Both streams of `r` without a German word, the test folder's random name left out.
    void expectNoGerman(const Result& r, const std::string& what) const {
        for (std::string stream : {r.out, r.err}) {
            for (std::size_t at; (at = stream.find(dir.string())) != std::string::npos;)
                stream.erase(at, dir.string().size());
            const std::vector<std::string> german = tolvaran::test::GermanIn(stream);
            EXPECT_TRUE(german.empty()) << what << ": German \"" << german.front() << "\" in:\n"
                                        << stream;
        }
    }

    // Codes `files` in place where every file over 1 MiB fails on the way.
    Result codeWithSomeFailing(Language language, const std::vector<std::string>& files) {
        std::vector<std::string> args{"encrypt", "--code-file", codeFile("abc"), "--in-place"};
        for (const std::string& file : files)
            args.push_back(path(file));
        return runIn(language, args, [] {
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
};

// What a user reads most: the help, a wrong call, a refused code, a find-depth on a coded text,
// recover on a file and a folder without journals. Each in English has no German; in German
// each says what it said before there was a catalog.
TEST_F(CliLanguage, EveryOutputSpeaksTheLocaleLanguage) {
    put(path("letter"), "Dear reader, this is a plain letter with enough words in it to be "
                        "taken for text by anyone who looks at its letters and blanks.\n");
    put(path("empty-code"), "\n");
    ASSERT_EQ(
        run({"encrypt", "--code-file", codeFile("abc"), "-d", "3", path("letter"), path("coded")})
            .status,
        0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* german;  // found in the German output
        const char* english; // found in the English output
    };
    const std::vector<Case> cases = {
        {"help", {"--help"}, 0, "Aufruf: tolvaran-cli", "Usage: tolvaran-cli"},
        {"missing target", {"encrypt", path("letter")}, 2, "ZIEL fehlt.", "TARGET is missing."},
        {"unknown option",
         {"decrypt", "--fast"},
         2,
         "Unbekannte Option: --fast",
         "Unknown option: --fast"},
        {"empty code",
         {"encrypt", "--code-file", path("empty-code"), path("letter"), path("out")},
         2,
         "Der Code in der Code-Datei",
         "The code in the code file"},
        {"find-depth",
         {"find-depth", "--code-file", path("code.txt"), path("coded")},
         0,
         "Vielfaches von 256",
         "multiple of 256"},
        {"recover a file",
         {"recover", path("letter")},
         0,
         "kein Journal gefunden",
         "no journal found"},
        {"recover a folder", {"recover", dir.string()}, 0, "keine Journale.", "no journals."},
    };
    for (const Case& c : cases) {
        const Result english = runIn(Language::English, c.args);
        EXPECT_EQ(english.status, c.status) << c.what << "\n" << english.err;
        EXPECT_NE((english.out + english.err).find(c.english), std::string::npos)
            << c.what << ":\n"
            << english.out << english.err;
        expectNoGerman(english, c.what);

        const Result german = runIn(Language::German, c.args);
        EXPECT_EQ(german.status, c.status) << c.what << "\n" << german.err;
        EXPECT_NE((german.out + german.err).find(c.german), std::string::npos)
            << c.what << ":\n"
            << german.out << german.err;
    }
    // find-depth names the depth the text was coded with, in any language.
    EXPECT_EQ(runIn(Language::English, cases[4].args).out.rfind("3\t", 0), 0u);
}

// The help is a quick reference that fits a screen in either language: at most 45 lines of at
// most 80 columns, naming every option and which commands take it.
TEST_F(CliLanguage, TheHelpFitsAScreen) {
    for (const Language language : {Language::German, Language::English}) {
        SCOPED_TRACE(language == Language::German ? "German" : "English");
        const Result r = runIn(language, {"--help"});
        EXPECT_EQ(r.status, 0);
        std::size_t lines = 0;
        for (std::size_t start = 0; start < r.out.size(); ++lines) {
            const std::size_t end = r.out.find('\n', start);
            const std::string line = r.out.substr(start, end - start);
            // columns: characters, not the bytes of a German letter
            const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            EXPECT_LE(columns, 80) << line;
            start = end == std::string::npos ? r.out.size() : end + 1;
        }
        EXPECT_LE(lines, 45u) << r.out;
        for (const char* option : {"--depth", "--code-file", "--code-fd", "--in-place", "--again",
                                   "--force", "--quiet", "--help", "--version"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        for (const char* command : {"\n  encrypt, decrypt ", "\n  find-depth ", "\n  recover "})
            EXPECT_NE(r.out.find(command), std::string::npos) << command;
    }
}

// The summary after a run in which some files failed: each number with its plural, in both
// languages (one file left, then two).
TEST_F(CliLanguage, TheSummaryTakesEachLanguagesPlural) {
    const std::string big = randomBytes(3 << 20, 7);
    struct Case {
        Language language;
        std::vector<std::string> files;
        const char* line;
        const char* label;
    };
    const std::vector<Case> cases = {
        {Language::German,
         {"a", "big1", "c"},
         "2 von 3 Dateien kodiert, 1 blieb, wie sie war:\n",
         "  unverändert: "},
        {Language::German,
         {"a", "big1", "big2", "c"},
         "2 von 4 Dateien kodiert, 2 blieben, wie sie waren:\n",
         "  unverändert: "},
        {Language::English,
         {"a", "big1", "c"},
         "2 of 3 files coded, 1 was left as it was:\n",
         "  unchanged:   "},
        {Language::English,
         {"a", "big1", "big2", "c"},
         "2 of 4 files coded, 2 were left as they were:\n",
         "  unchanged:   "},
    };
    for (const Case& c : cases) {
        put(path("a"), "small a");
        put(path("c"), "small c");
        put(path("big1"), big);
        put(path("big2"), big);
        const Result r = codeWithSomeFailing(c.language, c.files);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("tolvaran-cli: ") + c.line), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.label + path("big1") + "\n"), std::string::npos) << r.err;
        if (c.language == Language::English)
            expectNoGerman(r, c.line);
    }
}

} // namespace
