#pragma once
// The companion's command line: English subcommands and options for scripts.

#include "engine/Cipher.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvaran::cli {

struct Options {
    bool help = false;
    bool version = false;
    bool findDepth = false; // find-depth: which depth decodes the files
    Direction direction = Direction::Encode;
    std::int32_t depth = 1;
    bool depthGiven = false; // -d was given (recover asks for the depth otherwise)
    bool quiet = false;
    bool inPlace = false;
    bool recover = false; // finish interrupted in-place runs of `files`
    bool again = false;   // code files that an interrupted batch coded already, once more
    bool force = false;   // code files that look coded in the wrong direction all the same
    std::optional<std::string> codeFile;
    std::optional<int> codeFd;
    std::vector<std::string> files; // QUELLE ZIEL, or the sources coded in place; "-" is a stream
                                    // (find-depth: the files searched)
};

// A depth as -d takes it: a decimal number from 1 to 2147483647, all of the text.
std::optional<std::int32_t> ParseDepth(const std::string& text);

// Throws UsageError with a German message.
Options ParseOptions(const std::vector<std::string>& args);

// The German help text, ending in a line feed.
std::string HelpText();

// The line `--version` prints, ending in a line feed.
std::string VersionText();

// The name that stands for standard input (as QUELLE) or standard output (as ZIEL).
inline constexpr const char* kStandardStream = "-";

// One line pointing at the usage, for the end of a usage error.
std::string UsageHint();

} // namespace tolvaran::cli
