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

namespace {

// The usage lines that the hint after a wrong call and the help share.
std::string UsageLines() {
    return Tr("Aufruf: tolvaran-cli encrypt|decrypt [Optionen] QUELLE ZIEL\n"
              "       tolvaran-cli encrypt|decrypt [Optionen] --in-place QUELLE...\n"
              "       tolvaran-cli find-depth [--code-file DATEI | --code-fd N] DATEI...\n"
              "       tolvaran-cli recover [Optionen] [DATEI...]\n"
              "       tolvaran-cli --version\n");
}

} // namespace

std::string UsageHint() {
    return UsageLines() + Tr("Hilfe: tolvaran-cli --help\n");
}

std::string VersionText() {
    return "tolvaran-cli 3.0d\n";
}

std::string HelpText() {
    // One paragraph per text, so that a translation keeps its own line breaks.
    std::string text = std::string(Tr("tolvaran-cli - verschlüsselt und entschlüsselt Dateien wie "
                                      "Tolvaran 3.0d\n")) +
                       "\n" + UsageLines();
    for (const char* paragraph : {
             Tr("Befehle:\n"
                "  encrypt               verschlüsseln\n"
                "  decrypt               entschlüsseln\n"
                "  find-depth            die vergessene Schlüssel-Tiefe kodierter Dateien finden\n"
                "  recover               unterbrochene Läufe mit --in-place zu Ende führen\n"),
             Tr("Optionen:\n"
                "  -d, --depth TIEFE     Schlüssel-Tiefe, 1 bis 2147483647 (Vorgabe: 1)\n"
                "  -q, --quiet           keine Fortschrittsanzeige\n"
                "  --in-place            jede QUELLE in sich selbst kodieren\n"
                "  --code-file DATEI     den Code aus der ersten Zeile von DATEI lesen\n"
                "  --code-fd N           den Code aus der ersten Zeile von Dateideskriptor N "
                "lesen\n"
                "                        (kein Terminal: dort wäre der Code zu sehen)\n"
                "  --again               auch Dateien kodieren, die ein unterbrochener Lauf schon\n"
                "                        ganz in dieselbe Richtung kodiert hat\n"
                "  -h, --help            diese Hilfe zeigen\n"
                "  --version             die Version zeigen\n"
                "Kurze Optionen lassen sich zusammenfassen (-qd 5), lange eindeutig abkürzen\n"
                "(--dep 5).\n"),
             Tr("\"-\" als QUELLE ist die Standardeingabe, als ZIEL die Standardausgabe, etwa\n"
                "  tar c ordner | tolvaran-cli encrypt --code-file ~/code - ordner.tar.tol\n"
                "Eine Pipe oder \"-\" wird mit Absicht gelesen, solange Daten kommen; der Code\n"
                "kommt dann nie von der Standardeingabe. Geräte (etwa /dev/zero), Sockets und\n"
                "Ordner werden als QUELLE abgelehnt.\n"),
             Tr("Ohne --code-file und --code-fd wird der Code am Terminal ohne Echo abgefragt,\n"
                "beim Verschlüsseln und mit --in-place zweimal; nach einem Fehler bis zu drei\n"
                "Versuche. Der Code steht nie auf der Kommandozeile. Er wird in Windows-1252\n"
                "umgewandelt; ein leerer Code, Zeichen außerhalb von Windows-1252 und mehr als\n"
                "65535 Zeichen werden abgelehnt, wie im Code-Dialog des Fensters. Eine\n"
                "UTF-8-Byte-Reihenfolge-Markierung am Anfang und das Zeilenende zählen nicht.\n"
                "Endet das Programm an der Abfrage durch ein Signal, bekommt das Terminal zuerst\n"
                "sein Echo zurück.\n"),
             Tr("Die Schlüssel-Tiefe wirkt modulo 256: Tiefe 256 (und jedes Vielfache) ändert\n"
                "mit jedem Code kein Byte, manches Code-Zeichen schon bei kleineren Tiefen\n"
                "(\"0\" bei Tiefe 4). Ein Verschlüsseln, bei dem auch nur ein Byte so bliebe,\n"
                "wird abgelehnt; die Meldung nennt nahe Tiefen, die jedes Byte ändern. Es zählen\n"
                "die Code-Zeichen, die die Datei treffen (bei n Bytes die ersten n, bei einer\n"
                "Pipe alle); eine leere Datei und das Entschlüsseln werden nie abgelehnt.\n"),
             Tr("Alle Dateien werden geprüft, bevor der Code abgefragt und die erste kodiert\n"
                "wird; die Code-Datei (auch die hinter --code-fd) darf nicht darunter sein.\n"
                "Scheitert in einer Liste eine Datei unterwegs, nennt eine Zusammenfassung die\n"
                "kodierten, die unveränderten und die nur zum Teil überschriebenen Dateien.\n"),
             Tr("QUELLE und ZIEL werden vor der Code-Abfrage geöffnet; kodiert wird die geprüfte\n"
                "Datei, auch wenn ihr Name inzwischen woanders hinführt. Steht unter dem Namen\n"
                "des ZIELs inzwischen eine andere Datei oder ein Link, wird nichts geschrieben.\n"
                "Eine Datei, die das Fenster oder ein anderer Lauf gerade kodiert, wird weder\n"
                "gelesen noch ersetzt (I/O-Fehler 32).\n"
                "Das Ziel wird erst ersetzt, wenn alle kodierten Bytes geschrieben sind; bis\n"
                "dahin haben sie keinen Namen (wo das Dateisystem es erlaubt), sodass auch ein\n"
                "kill -9 keinen Klartext liegen lässt. Bei einem Fehler bleiben Quelle und Ziel,\n"
                "wie sie waren. Namen mit Steuerzeichen zeigen die Meldungen maskiert wie ls\n"
                "('a'$'\\r''b').\n"
                "Mit --in-place wird die Datei selbst überschrieben (Links, Besitzer und Rechte\n"
                "bleiben), erst wenn ihre kodierte Fassung vollständig in einem Journal liegt;\n"
                "scheitert das Überschreiben, nennt die Meldung das Journal. Ein Journal liegt\n"
                "genau als \".DATEI.tolvaran-journal\" neben der Datei (für Dateien dieses\n"
                "Ordners) oder als \"GERÄT-INODE-DATEI.tolvaran-journal\" in ~/.cache/tolvaran\n"
                "oder $TMPDIR (für genau eine Datei). Es gilt nur, wenn es eine gewöhnliche Datei\n"
                "mit genau einem Namen ist, dem Benutzer gehört und für Gruppe und andere keine\n"
                "Rechte hat; sonst wird es abgelehnt, nie gelesen, geleert oder entfernt. Ein\n"
                "Lauf sperrt sein Journal, solange er lebt; andere Läufe und recover lassen ein\n"
                "gesperrtes Journal in Ruhe.\n"),
             Tr("Wurde ein Lauf mit --in-place beim Überschreiben unterbrochen (kill -9,\n"
                "Absturz, Stromausfall), ist die Datei nur zum Teil kodiert; beide Programme\n"
                "lehnen sie dann ab, bis \"tolvaran-cli recover DATEI\" den Lauf aus dem\n"
                "Journal zu Ende geführt hat. recover schreibt nur DATEI, und nur wenn Gerät,\n"
                "Inode und Größe zum Journal passen und der Inhalt seine Prüfsumme hat; andere\n"
                "Dateien desselben Journals nennt es nur. Ein Journal ohne gültiges Ende\n"
                "entfernt recover nur, wenn jede seiner Dateien noch genau so ist wie zu Beginn\n"
                "seines Laufs (Größe, Änderungszeiten); sonst ist es beschädigt: es bleibt, die\n"
                "Meldung nennt es (Rückgabewert 1), und beide Programme lehnen die Datei ab, bis\n"
                "sie geprüft und das Journal von Hand entfernt ist.\n"
                "Bis ein Lauf mit mehreren Dateien endet, vermerkt er in ~/.cache/tolvaran die\n"
                "schon kodierten; nach einem Abbruch lehnen beide Programme diese Dateien in\n"
                "derselben Richtung ab (\"... wurde bei einem unterbrochenen Lauf schon ganz\n"
                "kodiert\"), hier bis --again; recover DATEI nennt und löscht den Vermerk.\n"
                "\"tolvaran-cli recover\" ohne DATEI listet die Journale, die Aufzeichnungen\n"
                "großer Dateien und die Vermerke im aktuellen Ordner, im Cache-Ordner und im\n"
                "temporären Ordner, ein ORDNER als DATEI die Journale und Aufzeichnungen dort.\n"
                "Strg+C, kill und das Abmelden warten, während eine Datei überschrieben wird,\n"
                "bis sie ganz kodiert ist.\n"
                "Eine Datei über 64 MiB wird ohne Journal kodiert, jedes Byte einmal: durch\n"
                "eine wandernde Zone, vor der eine kleine Aufzeichnung \".DATEI.tolvaran-zone\"\n"
                "die Prüfsummen der Zone festhält; Platz braucht nur diese. Strg+C und kill\n"
                "beenden den Lauf dann am Ende einer Zone. Ihren unterbrochenen Lauf führt\n"
                "\"tolvaran-cli recover DATEI\" nur mit Code und Schlüssel-Tiefe zu Ende: es\n"
                "fragt nach dem Code (oder nimmt --code-file, --code-fd) und die Tiefe aus -d\n"
                "und prüft beide, bevor es etwas schreibt.\n"),
             Tr("find-depth fragt den Code wie decrypt, liest von jeder DATEI nur den Anfang\n"
                "(64 KiB), entschlüsselt ihn mit jeder Tiefe, die etwas anderes ergibt, und\n"
                "nennt die besten zuerst, je Zeile \"TIEFE<Tab>Art der Datei\" (nach libmagic,\n"
                "bei Text nach Buchstaben und Leerzeichen); bei mehreren Dateien vor jeder ihren\n"
                "Namen. Es ändert keine Datei. Rückgabewert 0, wenn für jede Datei eine Tiefe\n"
                "etwas Bekanntes ergibt, sonst 1. decrypt nennt auf der Standardfehlerausgabe\n"
                "eine bessere Tiefe, wenn die gewählte nichts Bekanntes ergibt, eine andere aber\n"
                "schon (nur bei Dateien ab 32 Bytes: kürzere sagen zu wenig), und fragt vor\n"
                "--in-place am Terminal, ob es weitergehen soll.\n"),
             Tr("Rückgabewert: 0 Erfolg, 1 Dateifehler, 2 falscher Aufruf oder abgelehnter Code\n"
                "oder abgelehnte Dateien. Ein Abbruch durch ein Signal (Strg+C, kill) räumt\n"
                "Halbfertiges weg und beendet das Programm durch dieses Signal; die Shell meldet\n"
                "dann 128 + Signalnummer (Strg+C: 130), und eine Schleife im Skript hält an.\n"),
             Tr("Das Verfahren hält alte kodierte Dateien lesbar, ist aber kein Schutz gegen\n"
                "einen entschlossenen Angreifer. Zum Umstieg auf gpg, ohne dass der Klartext\n"
                "die Platte berührt:\n"
                "  tolvaran-cli decrypt --code-file ~/code.txt alt.tol - | gpg --symmetric \\\n"
                "      --output neu.gpg\n"),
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
        const auto depth = ParseNumber(value, 1, std::numeric_limits<std::int32_t>::max());
        if (!depth)
            throw UsageError(Filled(
                Tr("Ungültige Schlüssel-Tiefe \"%1\": erlaubt sind 1 bis 2147483647."), value));
        options.depth = static_cast<std::int32_t>(*depth);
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
