// The engine's texts in the user's language: a sample of what its runs, refusals and recovery
// say, made through the real routines, speaks no German under an English locale and stays the
// German source under C. Each language runs in a child process: gettext's choice belongs to a
// whole process.

#include "EngineFixture.h"
#include "engine/BatchRecord.h"
#include "engine/Coding.h"
#include "engine/Errors.h"
#include "engine/HotZone.h"
#include "engine/Journal.h"
#include "engine/NoChange.h"
#include "engine/Recovery.h"
#include "engine/Translate.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvaran;

namespace {

// Samples the texts from one folder that SetUp lays out once per test. The parent and both
// children of a test work on that same folder, so their samples can be compared line by line.
class EngineTexts : public enginetest::TempFolder {
  protected:
    void SetUp() override {
        // Must come first: path() builds on m_dir, which the base sets here.
        TempFolder::SetUp();
        std::ofstream(path("sample.txt")) << "some text to code";
        // Two unusable journals for the sample: plain text under a journal's name, and a symlink
        // whose target need not exist.
        std::ofstream(path(".a.txt.tolvaran-journal")) << "not a journal";
        ::chmod(path(".a.txt.tolvaran-journal").c_str(), 0600);
        ASSERT_EQ(::symlink("/nowhere", path(".b.txt.tolvaran-journal").c_str()), 0);
    }

    // What a run refuses with, or "coded".
    std::string refusal(std::int32_t depth, std::string_view code) const {
        // Only Error becomes text here. Another std::exception passes through sample(), and in a
        // child inChild turns it into an "exception: " line.
        try {
            EncodeFile(depth, code, path("sample.txt"), path("out.bin"));
            return "coded";
        } catch (const Error& e) {
            return e.what();
        }
    }

    // One text a line, the folder's name taken out.
    std::string sample() const {
        std::vector<std::string> texts;
        for (const int code : {2, 3, 4, 5, 32, 100, 101, 103, 106, 107, 108, 109, 112, 1002, 28})
            texts.push_back(IoErrorText(code));
        texts.push_back(EOutOfMemory().what());
        texts.push_back(refusal(1, ""));
        texts.push_back(refusal(256, "abc"));
        {
            // The display is declared before the scope, so it outlives it. Events without a
            // caption, such as progress steps, carry no text and are left out.
            enginetest::RecordingDisplay display;
            test::DisplayScope scope(&display);
            texts.push_back(refusal(2, "abc"));
            for (const auto& event : display.events)
                if (!event.caption.empty())
                    texts.push_back(event.caption);
        }
        // Filled in by hand to reach different wordings: streams and counted bytes, one and
        // several, with both neighbours, one or neither.
        for (const ClearBytes& clear : {
                 ClearBytes{
                     .ofStream = true, .cancelling = 1, .meeting = 3, .below = {}, .above = {}},
                 ClearBytes{
                     .ofStream = true, .cancelling = 2, .meeting = 3, .below = 7, .above = {}},
                 ClearBytes{.bytes = 1, .cancelling = 1, .meeting = 1, .below = 7, .above = 9},
                 ClearBytes{.bytes = 40, .cancelling = 2, .meeting = 2, .below = {}, .above = {}},
             })
            texts.push_back(ClearBytesMessage(clear));
        for (const FoundJournal& journal : JournalsIn(m_dir)) {
            texts.push_back(journal.problem);
            texts.push_back(InterruptedRunMessage(path("a.txt"), journal, RecoverCommand("a.txt")));
        }
        {
            // A locked journal is built by hand, so no second process has to hold one.
            FoundJournal journal;
            journal.state = FoundJournal::State::Locked;
            journal.path = path(".c.txt.tolvaran-journal");
            texts.push_back(InterruptedRunMessage(path("c.txt"), journal, RecoverCommand("c.txt")));
            for (const RecoveryStep& step : FinishFromJournal(journal, path("c.txt")))
                texts.push_back(step.text);
        }
        texts.push_back(PartlyCodedByZone(path("large.bin")));
        texts.push_back(CodedBeforeMessage(
            "'a.txt'",
            CodedFile{.path = {}, .direction = BatchDirection::Encrypt, .byRecovery = false}));
        texts.push_back(ReadableSize(1) + ", " + ReadableSize(1'400'000));
        std::string joined;
        // The folder's name serves as a pattern and matches literally, as letters, digits, slashes
        // and hyphens mean only themselves there. Taking it out also keeps mkdtemp's random ending
        // from passing for a German word.
        for (const std::string& text : texts)
            joined += std::regex_replace(text, std::regex(m_dir), "FOLDER") + "\n";
        return joined;
    }
};

// The lines of `text` that hold a German word or letter (as alternatives, not a bracket: the
// pattern is matched byte by byte, and „ shares its first bytes with English quotation marks).
std::string GermanLines(const std::string& text) {
    // The \b on both sides limits the words to whole ones: "der" is not found in "FOLDER", even
    // though case is ignored. The letters before them count anywhere.
    static const std::regex german(
        "ä|ö|ü|Ä|Ö|Ü|ß|„|\\b(der|die|das|dem|den|und|oder|ist|nicht|wurde|wurden|wird|Datei|"
        "Dateien|"
        "kodiert|Kodierung|Dekodierung|Lauf|Durchlauf|Aufzeichnung|Vermerk|Tiefe|Fehler|"
        "Speicher|Ordner|weder|noch|bei|von|zu|mit|ein|eine|eines|sein|sie|es|bleibt|blieb|"
        "bliebe|Abgebrochen|Fassung|Zeichen|Bitte|Jedes|Kopf|Pfad|verweigert|gefunden|weitere|"
        "eingelesen|gespeichert|warten|kein|keine|Zu|Ende|leer|Benutzer|Rechte)\\b",
        std::regex::icase);
    std::string found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, german))
            found += line + "\n";
    return found;
}

} // namespace

TEST_F(EngineTexts, SpeakEnglishUnderAnEnglishLocaleAndStayGermanUnderC) {
    const std::string source = sample(); // this process never chose a language: the source
    // Guards the check on the English text below, which a word list that matches nothing would
    // also pass.
    ASSERT_NE(GermanLines(source), "") << "the word list no longer finds the German source";

    // LC_ALL and LC_MESSAGES outrank LANG, so they are removed before the language is chosen.
    // These changes end with the child; the next one starts from the parent's environment again.
    const std::string english = enginetest::inChild([&] {
        ::setenv("LANGUAGE", "en", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ChooseLanguage(TOLVARAN_LOCALE_DIR);
        return sample();
    });
    EXPECT_EQ(GermanLines(english), "") << english;
    // An empty or cut-off sample holds no German either; the equal line count shows that the child
    // got through all its texts.
    EXPECT_EQ(std::count(english.begin(), english.end(), '\n'),
              std::count(source.begin(), source.end(), '\n'))
        << english;

    const std::string c = enginetest::inChild([&] {
        ::unsetenv("LANGUAGE");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C", 1);
        ChooseLanguage(TOLVARAN_LOCALE_DIR);
        return sample();
    });
    // Equality to the byte, so a note from inChild about a crashed child fails here too.
    EXPECT_EQ(c, source);
}

// Placeholders go by number, not by position. A value that itself reads "%2" is not filled again,
// or the second case would give „x“ (x). With one value, %3 stays as written, and so does a %
// without a number.
TEST(EngineTextsFilled, EachNumberTakesItsValueOnceAndValuesStayAsTheyAre) {
    EXPECT_EQ(Filled("%2 von %1", {"a", "b"}), "b von a");
    EXPECT_EQ(Filled("„%1“ (%2)", {"%2", "x"}), "„%2“ (x)");
    EXPECT_EQ(Filled("%1 bleibt %3 und 100%", {"a"}), "a bleibt %3 und 100%");
}
