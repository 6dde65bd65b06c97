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

// The manual page tolvaran-cli(1) is made from this text and --version by help2man, with
// share/man/tolvaran-cli.h2m for what does not fit here (the English page from the English text
// and tolvaran-cli.en.h2m). help2man reads its layout: a line ending in ':' before an indented
// one starts a part ("Optionen:" its own section), an option and its description are parted by
// two blanks or more, and a description goes on at the column where it began. No line may end
// in a letter and '-': help2man joins it to the next. A translation keeps this layout; each
// paragraph is its own text, so that it keeps its own line breaks.
std::string HelpText() {
    std::string text =
        UsageLines() +
        Tr("Verschlüsselt und entschlüsselt Dateien genau wie das Fenster tolvaran:\n"
           "dieselben Bytes, ohne Kopf und in der Länge der Klartext-Datei; für Skripte und\n"
           "viele Dateien auf einmal. Ausführlich beschreibt es die Handbuchseite\n"
           "tolvaran-cli(1).\n");
    for (const char* paragraph : {
             Tr("Befehle:\n"
                "  encrypt               verschlüsseln\n"
                "  decrypt               entschlüsseln\n"
                "  find-depth            die vergessene Schlüssel-Tiefe kodierter Dateien finden\n"
                "  recover               unterbrochene Läufe mit --in-place zu Ende führen\n"),
             Tr("Optionen:\n"
                "  -d, --depth TIEFE     Schlüssel-Tiefe, 1 bis 2147483647 (Vorgabe: 1); beim\n"
                "                        Entschlüsseln dieselbe wie beim Verschlüsseln. Die\n"
                "                        Tiefe wirkt modulo 256: Bei Tiefe 256 (und jedem\n"
                "                        Vielfachen) ändert kein Code-Zeichen ein Byte, manche\n"
                "                        schon bei kleineren Tiefen (\"0\" bei 4). Ein\n"
                "                        Verschlüsseln, bei dem so auch nur ein Byte bliebe, wie\n"
                "                        es ist, wird abgelehnt (Rückgabewert 2); die Meldung\n"
                "                        nennt, wie viele Bytes blieben, und nahe Tiefen, bei\n"
                "                        denen sich jedes Byte ändert. Es zählen nur die\n"
                "                        Code-Zeichen, die die Datei treffen (bei n Bytes die\n"
                "                        ersten n, bei einer Pipe alle); eine leere Datei und\n"
                "                        das Entschlüsseln werden nie abgelehnt.\n"
                "  -q, --quiet           keine Fortschrittsanzeige\n"
                "  --in-place            jede QUELLE in sich selbst kodieren; Links, Besitzer\n"
                "                        und Rechte bleiben. Die kodierte Fassung liegt zuerst\n"
                "                        vollständig in einem Journal, das mit den Dateien und\n"
                "                        ihrem Zustand zu Beginn beginnt: genau\n"
                "                        \".QUELLE.tolvaran-journal\" neben der Datei (für "
                "Dateien\n"
                "                        dieses Ordners), sonst\n"
                "                        \"GERÄT-INODE-QUELLE.tolvaran-journal\" im Cache-Ordner\n"
                "                        ~/.cache/tolvaran oder im temporären Ordner ($TMPDIR)\n"
                "                        (für genau diese Datei). Es gehört dem Benutzer, hat\n"
                "                        die Rechte 0600 und ist gesperrt, solange der Lauf\n"
                "                        lebt; andere Läufe und recover lassen ein gesperrtes\n"
                "                        Journal in Ruhe. Ein Journal gilt nur, wenn es eine\n"
                "                        gewöhnliche Datei mit genau einem Namen ist, dem\n"
                "                        Benutzer gehört und für Gruppe und andere keine Rechte\n"
                "                        hat; sonst wird es abgelehnt, nie gelesen, geleert oder\n"
                "                        entfernt. Vorher wird geprüft, ob dort Platz für eine\n"
                "                        Kopie ist; scheitert das Überschreiben, nennt die\n"
                "                        Meldung das Journal. Strg+C, kill und das Abmelden\n"
                "                        während des Überschreibens warten, bis die Datei ganz\n"
                "                        kodiert und das Journal entfernt ist. Bis ein Lauf mit\n"
                "                        mehreren Dateien endet, vermerkt er im Cache-Ordner die\n"
                "                        schon kodierten; nach einem Abbruch lehnen beide\n"
                "                        Programme sie in derselben Richtung ab (\"... wurde bei\n"
                "                        einem unterbrochenen Lauf schon ganz kodiert\"), hier\n"
                "                        bis --again. Jede Datei wird vor der Code-Abfrage\n"
                "                        geöffnet und an dem Geöffneten geprüft; führt ihr Name\n"
                "                        beim Überschreiben zu einer anderen Datei, wird nichts\n"
                "                        geschrieben. Auf Dateisystemen, die ein syncfs nicht\n"
                "                        weitergeben (FUSE), wird jede Datei einzeln auf die\n"
                "                        Platte gebracht. Eine Datei über 64 MiB wird ohne Kopie\n"
                "                        kodiert, jedes Byte einmal geschrieben: durch eine\n"
                "                        wandernde Zone von 32 MiB, vor deren Überschreiben eine\n"
                "                        kleine Aufzeichnung (\".QUELLE.tolvaran-zone\", sonst im\n"
                "                        Cache-Ordner oder im temporären Ordner) mit einer\n"
                "                        Prüfsumme je 512 Bytes (einem Sektor) auf die Platte\n"
                "                        kommt; sie braucht nur Platz für diese Aufzeichnung\n"
                "                        (etwa 1 MB). Strg+C, kill und das Abmelden beenden\n"
                "                        einen solchen Lauf am Ende einer Zone; die Datei ist\n"
                "                        dann nur zum Teil kodiert, und recover führt sie mit\n"
                "                        dem Code zu Ende.\n"
                "  --code-file DATEI     den Code aus der ersten Zeile von DATEI lesen\n"
                "  --code-fd N           den Code aus der ersten Zeile von Dateideskriptor N\n"
                "                        lesen (kein Terminal: dort wäre der Code zu sehen)\n"
                "  --again               auch Dateien kodieren, die ein abgebrochener Lauf schon\n"
                "                        ganz in dieselbe Richtung kodiert hat; die Meldung\n"
                "                        nennt sie trotzdem\n"
                "  -h, --help            diese Hilfe zeigen\n"
                "  --version             die Version zeigen\n"),
             Tr("Kurze Optionen lassen sich zusammenfassen (-qd 5), lange eindeutig abkürzen\n"
                "(--dep 5).\n"),
             Tr("\"-\" als QUELLE ist die Standardeingabe, als ZIEL die Standardausgabe, etwa\n"
                "  tar c ordner | tolvaran-cli encrypt --code-file ~/code - ordner.tar.tol\n"
                "Eine Pipe oder \"-\" wird mit Absicht gelesen, solange Daten kommen; der Code\n"
                "kommt dann nie von der Standardeingabe. Geräte (etwa /dev/zero), Sockets und\n"
                "Ordner werden als QUELLE abgelehnt.\n"),
             Tr("Rückgabewert:\n"
                "  0                     Erfolg\n"
                "  1                     Dateifehler\n"
                "  2                     falscher Aufruf, abgelehnter Code oder abgelehnte\n"
                "                        Dateien\n"
                "  128 + Signalnummer    ein Abbruch (Strg+C: 130, kill) räumt Halbfertiges weg\n"
                "                        und beendet das Programm durch dieses Signal; eine\n"
                "                        Schleife im Skript hält dann an\n"),
         })
        text += std::string("\n") + paragraph;
    return text;
}

namespace {

// Values that the long options without a letter of their own come back as.
enum : int { kVersion = 256, kInPlace, kCodeFile, kCodeFd, kAgain };

constexpr option kLongOptions[] = {
    {"depth", required_argument, nullptr, 'd'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"in-place", no_argument, nullptr, kInPlace},
    {"code-file", required_argument, nullptr, kCodeFile},
    {"code-fd", required_argument, nullptr, kCodeFd},
    {"again", no_argument, nullptr, kAgain},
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
    if (options.findDepth && (c == 'd' || c == kInPlace || c == kAgain))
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

// What the files and options say together.
void CheckCombination(const Options& options) {
    if (options.findDepth && options.files.empty())
        throw UsageError(Tr("find-depth braucht mindestens eine DATEI."));
    if (options.findDepth && std::find(options.files.begin(), options.files.end(),
                                       kStandardStream) != options.files.end())
        throw UsageError(Tr("find-depth liest gewöhnliche Dateien, nicht \"-\"."));
    if (options.recover && (options.inPlace || options.again))
        throw UsageError(Tr("recover braucht kein --in-place und kein --again."));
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
        throw UsageError(Tr("Befehl fehlt: encrypt, decrypt oder find-depth."));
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
            throw UsageError(Filled(Tr("Unbekannte Option: %1"), ShownName(given)));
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
