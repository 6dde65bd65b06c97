#include "cli/Options.h"

#include "cli/Messages.h"

#include "cli/CliErrors.h"
#include "engine/Translate.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <limits>

namespace tolvaran::cli {

namespace {

// A decimal number from `min` to `max`, all of the text, no sign, no blanks.
std::optional<std::int64_t> ParseNumber(const std::string& text, std::int64_t min,
                                        std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int32_t> ParseDepth(const std::string& text) {
    const auto depth = ParseNumber(text, 1, std::numeric_limits<std::int32_t>::max());
    if (!depth)
        return std::nullopt;
    return static_cast<std::int32_t>(*depth);
}

namespace {

// The usage lines as help2man reads a synopsis: "Aufruf:", then "oder:" for each other form
// (in English "Usage:" and "  or:  ").
std::string UsageLines() {
    return Tr("Aufruf: tolvaran-cli encrypt|decrypt [Optionen] QUELLE ZIEL\n"
              "  oder: tolvaran-cli encrypt|decrypt [Optionen] --in-place QUELLE...\n"
              "  oder: tolvaran-cli find-depth [--code-file DATEI | --code-fd N] DATEI...\n"
              "  oder: tolvaran-cli recover [Optionen] [DATEI...]\n"
              "  oder: tolvaran-cli --help | --version\n");
}

} // namespace

std::string UsageHint() {
    return UsageLines() + Tr("Hilfe: tolvaran-cli --help\n");
}

std::string VersionText() {
    return "tolvaran-cli 3.0d\n";
}

// A quick reference that fits a screen: at most 45 lines of at most 80 columns, an option a
// line (two where it must), which options each command takes, a few examples that run as
// written. The manual page tolvaran-cli(1) is made from this text and --version by help2man,
// with all that has no room here from share/man/tolvaran-cli.h2m (the English page from the
// English text and tolvaran-cli.en.h2m). help2man reads its layout: a line ending in ':' before
// an indented one starts a part ("Optionen:" and "Beispiele:" their own sections), an option and
// its description are parted by two blanks or more, a description goes on at the column where
// it began, and an example starts with "$ ". No line may end in a letter and '-': help2man
// joins it to the next. A translation keeps this layout; each paragraph is its own text, so
// that it keeps its own line breaks.
std::string HelpText() {
    std::string text =
        UsageLines() +
        Tr("Verschlüsselt und entschlüsselt Dateien mit einem Code, Byte für Byte wie das\n"
           "Fenster tolvaran: ohne Kopf, jede Datei so lang wie zuvor.\n");
    for (const char* paragraph : {
             Tr("Befehle:\n"
                "  encrypt               QUELLE verschlüsseln, nach ZIEL oder in sich selbst\n"
                "  decrypt               QUELLE entschlüsseln, nach ZIEL oder in sich selbst\n"
                "  find-depth            die vergessene Schlüssel-Tiefe kodierter Dateien finden\n"
                "  recover               unterbrochene Läufe mit --in-place zu Ende führen\n"),
             Tr("Optionen:\n"
                "  -d, --depth TIEFE     Schlüssel-Tiefe, 1 bis 2147483647 (Vorgabe: 1); beim\n"
                "                        Entschlüsseln dieselbe wie beim Verschlüsseln\n"
                "  --code-file DATEI     den Code aus der ersten Zeile von DATEI lesen\n"
                "  --code-fd N           den Code aus Dateideskriptor N lesen (kein Terminal)\n"
                "  --in-place            jede QUELLE in sich selbst kodieren, über ein Journal\n"
                "  --again               auch, was ein abgebrochener Lauf schon kodiert hat\n"
                "  --force               auch, was schon verschlüsselt (encrypt) oder nicht\n"
                "                        verschlüsselt (decrypt) aussieht\n"
                "  -q, --quiet           keine Fortschrittsanzeige\n"
                "  -h, --help            diese Hilfe zeigen\n"
                "  --version             die Version zeigen\n"),
             Tr("Welcher Befehl welche Optionen nimmt:\n"
                "  encrypt, decrypt      alle\n"
                "  find-depth            --code-file, --code-fd, -q\n"
                "  recover               -d, --code-file, --code-fd, -q\n"),
             Tr("Ohne --code-file und --code-fd fragt es den Code am Terminal ab. \"-\" als\n"
                "QUELLE ist die Standardeingabe, als ZIEL die Standardausgabe.\n"),
             Tr("Beispiele:\n"
                "  $ tolvaran-cli encrypt -d 3 --code-file ~/code.txt brief.txt brief.tol\n"
                "  $ tolvaran-cli decrypt -d 3 --code-file ~/code.txt brief.tol kopie.txt\n"
                "  $ tolvaran-cli find-depth --code-file ~/code.txt brief.tol\n"),
         })
        text += std::string("\n") + paragraph;
    return text;
}

namespace {

// Values that the long options without a letter of their own come back as.
enum : int { kVersion = 256, kInPlace, kCodeFile, kCodeFd, kAgain, kForce };

constexpr option kLongOptions[] = {
    {"depth", required_argument, nullptr, 'd'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"in-place", no_argument, nullptr, kInPlace},
    {"code-file", required_argument, nullptr, kCodeFile},
    {"code-fd", required_argument, nullptr, kCodeFd},
    {"again", no_argument, nullptr, kAgain},
    {"force", no_argument, nullptr, kForce},
    {nullptr, 0, nullptr, 0},
};
// '-': each file name comes back in its place among the options (also with POSIXLY_CORRECT
// set); ':': a missing value comes back apart from an unknown option.
constexpr char kShortOptions[] = "-:d:qh";

// The command before the options; the help and the version also stand alone.
Options CommandOf(const std::string& command) {
    Options options;
    if (command == "-h" || command == "--help")
        options.help = true;
    else if (command == "--version")
        options.version = true;
    else if (command == "encrypt")
        options.direction = Direction::Encode;
    else if (command == "decrypt")
        options.direction = Direction::Decode;
    else if (command == "find-depth") {
        // It decrypts, and asks for the code as decrypt does.
        options.findDepth = true;
        options.direction = Direction::Decode;
    } else if (command == "recover")
        options.recover = true;
    else
        throw UsageError(Filled(Tr("Unbekannter Befehl: %1"), ShownName(command)));
    return options;
}

void RefuseSecondCodeSource(const Options& options) {
    if (options.codeFile || options.codeFd)
        throw UsageError(Tr("Der Code kommt aus genau einer Quelle: --code-file oder "
                            "--code-fd nur einmal angeben."));
}

// The option `c` that getopt_long found in the argument `given`, with its `value`: `glued` on
// to the option in the same argument, or the argument after it.
void TakeOption(Options& options, int c, const std::string& given, std::string value, bool glued) {
    const bool isLong = given.rfind("--", 0) == 0;
    if (options.findDepth && (c == 'd' || c == kInPlace || c == kAgain || c == kForce))
        throw UsageError(Filled(Tr("find-depth sucht die Schlüssel-Tiefe und ändert keine Datei: "
                                   "%1 passt nicht dazu."),
                                given.substr(0, given.find('='))));
    switch (c) {
    case 'h':
        options.help = true;
        break;
    case kVersion:
        options.version = true;
        break;
    case 'q':
        options.quiet = true;
        break;
    case kInPlace:
        options.inPlace = true;
        break;
    case kAgain:
        options.again = true;
        break;
    case kForce:
        options.force = true;
        break;
    case 'd': {
        if (glued && !isLong && value.rfind('=', 0) == 0)
            value.erase(0, 1); // "-d=5" as well as "-d5"
        const auto depth = ParseDepth(value);
        if (!depth)
            throw UsageError(Filled(
                Tr("Ungültige Schlüssel-Tiefe \"%1\": erlaubt sind 1 bis 2147483647."), value));
        options.depth = *depth;
        options.depthGiven = true;
        break;
    }
    case kCodeFd: {
        RefuseSecondCodeSource(options);
        const auto fd = ParseNumber(value, 0, std::numeric_limits<int>::max());
        if (!fd)
            throw UsageError(Filled(Tr("Ungültiger Dateideskriptor \"%1\"."), value));
        options.codeFd = static_cast<int>(*fd);
        break;
    }
    case kCodeFile:
        RefuseSecondCodeSource(options);
        if (value.empty())
            throw UsageError(Tr("Option --code-file braucht einen Dateinamen."));
        options.codeFile = value;
        break;
    }
}

// An option without its value: named as the user wrote it, short or long.
[[noreturn]] void RefuseMissingValue(Options& options, int c, const std::string& given) {
    if (options.findDepth && c == 'd')
        TakeOption(options, c, given, {}, false); // find-depth refuses the option itself
    if (c != 'd')
        RefuseSecondCodeSource(options);
    const char* name = c == kCodeFile              ? "--code-file"
                       : c == kCodeFd              ? "--code-fd"
                       : given.rfind("--", 0) == 0 ? "--depth"
                                                   : "-d";
    throw UsageError(Filled(Tr("Option %1 braucht einen Wert."), name));
}

// An option that getopt_long did not take: unknown, or an abbreviation that fits several.
[[noreturn]] void RefuseUnknown(const std::string& given) {
    if (given.rfind("--", 0) == 0 && given.size() > 2) {
        const std::string name = given.substr(2, given.find('=') - 2);
        std::string fitting;
        for (const option* o = kLongOptions; o->name != nullptr; ++o)
            if (std::string_view(o->name).starts_with(name))
                fitting += std::string(fitting.empty() ? "" : " ") + "--" + o->name;
        if (fitting.find(' ') != std::string::npos)
            throw UsageError(Filled(Tr("Option --%1 ist mehrdeutig; möglich sind: %2"),
                                    {ShownName(name), fitting}));
    }
    throw UsageError(Filled(Tr("Unbekannte Option: %1"), ShownName(given)));
}

// What the files and options say together.
void CheckCombination(const Options& options) {
    if (std::find(options.files.begin(), options.files.end(), "") != options.files.end())
        throw UsageError(Tr("Ein Dateiname ist leer (\"\")."));
    if (options.findDepth && options.files.empty())
        throw UsageError(Tr("find-depth braucht mindestens eine DATEI."));
    if (options.findDepth && std::find(options.files.begin(), options.files.end(),
                                       kStandardStream) != options.files.end())
        throw UsageError(Tr("find-depth liest gewöhnliche Dateien, nicht \"-\"."));
    if (options.recover && (options.inPlace || options.again))
        throw UsageError(Tr("recover braucht kein --in-place und kein --again."));
    if (options.recover && options.force)
        throw UsageError(Tr("recover braucht kein --force."));
    if (options.findDepth || options.recover)
        return;
    if (options.inPlace && options.files.empty())
        throw UsageError(Tr("Mit --in-place fehlt mindestens eine QUELLE."));
    if (!options.inPlace && options.files.size() != 2)
        throw UsageError(options.files.empty()       ? Tr("QUELLE und ZIEL fehlen.")
                         : options.files.size() == 1 ? Tr("ZIEL fehlt.")
                                                     : Tr("Zu viele Dateien: erwartet QUELLE ZIEL "
                                                          "(oder --in-place QUELLE...)."));
    const bool streamNamed = std::find(options.files.begin(), options.files.end(),
                                       kStandardStream) != options.files.end();
    if (options.inPlace && streamNamed)
        throw UsageError(Tr("\"-\" (Standardein- und -ausgabe) geht nicht mit --in-place."));
    if (!options.inPlace && options.files[0] == kStandardStream && options.codeFd == 0)
        throw UsageError(Tr("Mit \"-\" als QUELLE liest die Standardeingabe die Daten; der Code "
                            "kommt dann aus --code-file oder einem anderen Dateideskriptor."));
}

} // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    if (args.empty())
        throw UsageError(Tr("Befehl fehlt: encrypt, decrypt, find-depth oder recover."));
    Options options = CommandOf(args[0]);
    if (options.help || options.version)
        return options;

    // getopt_long reads a C argument vector; the command stands where the program's name would.
    std::vector<std::string> words(args);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    opterr = 0; // every message is our own
    optind = 0; // a fresh scan (glibc), also after an earlier call
    for (;;) {
        const int at = std::max(optind, 1); // the argument being read, also inside a bundle
        const int c = ::getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (c == -1)
            break;
        const std::string given = args[static_cast<std::size_t>(at)];
        if (c == 1) // a file name; a lone "-" is one too: standard input or output
            options.files.push_back(optarg);
        else if (c == ':')
            RefuseMissingValue(options, optopt, given);
        else if (c == '?')
            RefuseUnknown(given);
        else
            TakeOption(options, c, given, optarg ? optarg : "", optind == at + 1);
    }
    // After "--" everything is a file name.
    for (int i = optind; i < argc; ++i)
        options.files.push_back(args[static_cast<std::size_t>(i)]);
    if (options.help || options.version)
        return options;
    CheckCombination(options);
    return options;
}

} // namespace tolvaran::cli
