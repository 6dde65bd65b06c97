// Names on a terminal and in a suggested command: nothing in a name reaches the terminal as a
// control character, and the command, pasted into a shell, names exactly the file.

#include "engine/ShellWords.h"
#include "engine/Recovery.h"

#include <gtest/gtest.h>

using namespace tolvaran;

TEST(ShellWords, AWordIsQuotedForAShellAndNoControlCharacterStaysRaw) {
    const struct {
        std::string word, shown, shellWord;
    } cases[] = {
        {"archiv.bin", "archiv.bin", "archiv.bin"},
        {"/a b/c", "/a b/c", "'/a b/c'"},
        {"it's", "it's", "'it'\\''s'"},
        {"-x", "-x", "./-x"},
        {"-x y", "-x y", "./'-x y'"},
        {"a\r\x1b[Kb", "'a'$'\\r\\033''[Kb'", "'a'$'\\r\\033''[Kb'"},
        {"gr\xFC\xDF", "'gr'$'\\374\\337'", "'gr'$'\\374\\337'"},
        {"zeile1\nzeile2", "'zeile1'$'\\n''zeile2'", "'zeile1'$'\\n''zeile2'"},
        {"\xC2\x9B"
         "1m",
         "$'\\302\\233''1m'", "$'\\302\\233''1m'"}, // C1 control
        {"", "", "''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(TerminalSafeName(c.word), c.shown);
        EXPECT_EQ(ShellWord(c.word), c.shellWord);
    }
    const std::string command = RecoverCommand("a\rb");
    EXPECT_EQ(command, "Zu Ende führen: tolvaran-cli recover 'a'$'\\r''b'");
    EXPECT_EQ(command.find('\r'), std::string::npos);
}
