// The language comes from the environment as gettext has it (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG), with the catalog made from po/en.po; German, the source, whenever no catalog answers.
// Each case runs in a child process: the locale and gettext's choice belong to a whole process.

#include "engine/Translate.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace tolvaran;

namespace {

// Checks which language the program's texts, plurals and numbers come out in for a given set of
// locale variables. A case fills an Environment, and InChild() applies it in a child process,
// where the body calls ChooseLanguage() before it asks for any text. The body hands its findings
// back as one string, and the comparison runs in the parent, whose own locale stays untouched.
// Filled() depends on no language and is tested directly.
struct Environment {
    // Null means that the variable is unset, which is not the same as set to an empty string.
    const char* language = nullptr;
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
};

// `body` in a child process that has exactly `env` of the four variables.
std::string InChild(const Environment& env, const std::function<std::string()>& body) {
    return enginetest::inChild([&] {
        const std::pair<const char*, const char*> variables[] = {{"LANGUAGE", env.language},
                                                                 {"LC_ALL", env.lcAll},
                                                                 {"LC_MESSAGES", env.lcMessages},
                                                                 {"LANG", env.lang}};
        for (const auto& [name, value] : variables) {
            // A null value is removed rather than skipped, because the child inherits the
            // variables of whoever runs the tests, and a LANGUAGE left over from there would
            // decide the case.
            if (value == nullptr)
                ::unsetenv(name);
            else
                ::setenv(name, value, 1);
        }
        return body();
    });
}

} // namespace

TEST(Translate, TheLanguageFollowsGettextsOrderAndMissingLocalesStillCount) {
    // Debian's minimal system has no locale but C.UTF-8: en_US.UTF-8, en_GB.UTF-8 and
    // de_DE.UTF-8 below are asked for, not installed.
    const struct {
        const char* name;
        Environment env;
        // True when the English catalog must answer; false when the German source text must
        // appear, whatever the reason.
        bool english;
    } cases[] = {
        {"nothing set", {}, false},
        {"LANG=C", {.lang = "C"}, false},
        {"LANG=POSIX", {.lang = "POSIX"}, false},
        {"LANG=C.UTF-8", {.lang = "C.UTF-8"}, false},
        {"LANG=de_DE.UTF-8, no German catalog", {.lang = "de_DE.UTF-8"}, false},
        {"LANG=en_US.UTF-8, not installed", {.lang = "en_US.UTF-8"}, true},
        {"LANG=en_GB.UTF-8, the language's catalog", {.lang = "en_GB.UTF-8"}, true},
        {"LANGUAGE=en under C.UTF-8", {.language = "en", .lang = "C.UTF-8"}, true},
        {"LANGUAGE=en under C: C means German", {.language = "en", .lang = "C"}, false},
        {"LANGUAGE=en, LC_ALL=POSIX",
         {.language = "en", .lcAll = "POSIX", .lang = "C.UTF-8"},
         false},
        {"LANGUAGE=de before LANG=en_US", {.language = "de", .lang = "en_US.UTF-8"}, false},
        {"LANGUAGE=fr:en, the first with a catalog",
         {.language = "fr:en", .lang = "de_DE.UTF-8"},
         true},
        {"LC_MESSAGES=en_US before LANG", {.lcMessages = "en_US.UTF-8", .lang = "C.UTF-8"}, true},
        {"LC_MESSAGES=C.UTF-8 before LANG=en_US",
         {.lcMessages = "C.UTF-8", .lang = "en_US.UTF-8"},
         false},
        {"LC_ALL=C.UTF-8 before LANG=en_US", {.lcAll = "C.UTF-8", .lang = "en_US.UTF-8"}, false},
        {"LC_ALL=en_US before LC_MESSAGES=C", {.lcAll = "en_US.UTF-8", .lcMessages = "C"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = InChild(c.env, [] {
            ChooseLanguage(TOLVARAN_LOCALE_DIR);
            // Joins the text and the catalog's language, so one comparison covers both. Without a
            // catalog nothing follows the bar, as in "Projekt Tolvaran|".
            return std::string(Tr("Projekt Tolvaran")) + "|" + CatalogLanguage();
        });
        EXPECT_EQ(shown, c.english ? "Project Tolvaran|en" : "Projekt Tolvaran|");
    }
}

TEST(Translate, AUserSetLanguageIsLeftAsItIs) {
    // LANG asks for a missing English locale; LANGUAGE, set by the user, still decides.
    const std::string language = InChild({.language = "de", .lang = "en_US.UTF-8"}, [] {
        ChooseLanguage(TOLVARAN_LOCALE_DIR);
        // The string needs a non-null pointer; LANGUAGE was set by InChild() just before.
        return std::string(std::getenv("LANGUAGE"));
    });
    EXPECT_EQ(language, "de");
}

TEST(Translate, ANumberTakesTheLanguagesPluralAndStandsForPercentOne) {
    // A catalog of its own (tests/engine/plural-en.po): the program's has no plural text yet.
    const struct {
        // 0 and 21 guard the plural rule: only exactly 1 takes the singular, neither zero nor a
        // number that merely ends in 1.
        unsigned long count;
        const char* german;
        const char* english;
    } cases[] = {
        {0, "0 Dateien", "0 files"},
        {1, "1 Datei", "1 file"},
        {2, "2 Dateien", "2 files"},
        {21, "21 Dateien", "21 files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        for (const char* language : {"de", "en"}) {
            // LANG has to be something other than plain C: under C, LANGUAGE is ignored, as the
            // first test shows, and the English round would come out German.
            const std::string shown = InChild({.language = language, .lang = "C.UTF-8"}, [&] {
                ChooseLanguage(TOLVARAN_PLURAL_LOCALE_DIR);
                return TrN("1 Datei", "%1 Dateien", c.count);
            });
            // The language is made a std::string because == on two char pointers would compare
            // addresses, not letters.
            EXPECT_EQ(shown, std::string(language) == "en" ? c.english : c.german) << language;
        }
    }
}

TEST(Translate, FilledPutsTheValueForEachPercentOne) {
    EXPECT_EQ(Filled("Autor: siehe README.md in %1", "/usr/share/doc/tolvaran"),
              "Autor: siehe README.md in /usr/share/doc/tolvaran");
    // An inserted value is not searched again: each of the two marks becomes the literal "%1", and
    // the result looks like the input. Replacing inside inserted text would never finish here.
    EXPECT_EQ(Filled("%1 und %1", "%1"), "%1 und %1");
    EXPECT_EQ(Filled("ohne Wert", "x"), "ohne Wert");
}

TEST(Translate, LargeNumbersAreGroupedByThousandsAsTheLanguageWritesThem) {
    // 999 and 1000 lie on either side of the first separator. The last number is the largest of 64
    // bits: its 20 digits make a leading group of two and six groups of three.
    const struct {
        unsigned long long number;
        const char* german;
        const char* english;
    } cases[] = {
        {0, "0", "0"},
        {999, "999", "999"},
        {1000, "1.000", "1,000"},
        {157286400, "157.286.400", "157,286,400"},
        {18446744073709551615ull, "18.446.744.073.709.551.615", "18,446,744,073,709,551,615"},
    };
    for (const char* language : {"de", "en"}) {
        const std::string shown = InChild({.language = language, .lang = "C.UTF-8"}, [&] {
            ChooseLanguage(TOLVARAN_LOCALE_DIR);
            // All numbers go through one child per language, each followed by a space; the
            // expected string is built with the same trailing space.
            std::string all;
            for (const auto& c : cases)
                all += GroupedNumber(c.number) + " ";
            return all;
        });
        std::string expected;
        for (const auto& c : cases)
            expected += std::string(std::string(language) == "en" ? c.english : c.german) + " ";
        EXPECT_EQ(shown, expected) << language;
    }
}
