// Wrong usage, refused codes and failed file steps: the exit status, the German message,
// and nothing created, emptied or left half-written.
#include "CliFixture.h"

#include "cli/CliErrors.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "engine/Errors.h"
#include "engine/FileRoutines.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace clitest {
namespace {

using Refusals = CliTest;
using tolvaran::cli::ErrorText;
using tolvaran::cli::ParseOptions;
using tolvaran::cli::Reason;

TEST(Options, ParsesTheFormsScriptsUse) {
    auto o = ParseOptions({"decrypt", "-d", "7", "-q", "--code-fd=3", "--", "-a", "b"});
    EXPECT_EQ(o.direction, tolvaran::Direction::Decode);
    EXPECT_EQ(o.depth, 7);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.codeFd, 3);
    EXPECT_EQ(o.files, (std::vector<std::string>{"-a", "b"}));

    o = ParseOptions({"encrypt", "--in-place", "-d2147483647", "--code-file", "k", "x", "y", "z"});
    EXPECT_EQ(o.depth, 2147483647);
    EXPECT_TRUE(o.inPlace);
    EXPECT_EQ(o.codeFile, "k");
    EXPECT_EQ(o.files.size(), 3u);

    o = ParseOptions({"encrypt", "--code-fd", "3", "-", "-"});
    EXPECT_EQ(o.files, (std::vector<std::string>{"-", "-"}));
    EXPECT_FALSE(o.force);
    EXPECT_TRUE(ParseOptions({"decrypt", "--in-place", "--fo", "x"}).force);
    EXPECT_TRUE(ParseOptions({"--version"}).version);
}

TEST(Options, TakesBundledShortOptionsAndUniqueAbbreviations) {
    auto o = ParseOptions({"decrypt", "-qd", "5", "a", "b"});
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.depth, 5);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a", "b"}));

    o = ParseOptions({"decrypt", "a", "-qd6", "b"});
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.depth, 6);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a", "b"}));

    o = ParseOptions({"encrypt", "--dep", "7", "--qu", "--code-fi=k", "--in", "x"});
    EXPECT_EQ(o.depth, 7);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.codeFile, "k");
    EXPECT_TRUE(o.inPlace);
    EXPECT_EQ(o.files, (std::vector<std::string>{"x"}));

    o = ParseOptions({"decrypt", "-d=8", "--code-fd", "3", "a", "b"});
    EXPECT_EQ(o.depth, 8);
    EXPECT_EQ(o.codeFd, 3);
}

// A script run with POSIXLY_CORRECT set still has its options after the file names read.
TEST(Options, OptionsAfterFileNamesCountWhateverTheEnvironment) {
    ::setenv("POSIXLY_CORRECT", "1", 1);
    const auto o = ParseOptions({"decrypt", "a", "b", "-d", "9"});
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(o.depth, 9);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a", "b"}));
}

// Each refusal names the argument as the user wrote it.
TEST(Options, RefusalsNameWhatWasWritten) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "Befehl fehlt: encrypt, decrypt, find-depth oder recover."},
        {{"encrypt", "--code", "k", "a", "b"},
         "Option --code ist mehrdeutig; möglich sind: --code-file --code-fd"},
        {{"encrypt", "--co=k", "a", "b"},
         "Option --co ist mehrdeutig; möglich sind: --code-file --code-fd"},
        {{"encrypt", "--codex", "a", "b"}, "Unbekannte Option: --codex"},
        {{"encrypt", "a", ""}, "Ein Dateiname ist leer (\"\")."},
        {{"encrypt", "--in-place", "a", "", "b"}, "Ein Dateiname ist leer (\"\")."},
        {{"encrypt", "-qx", "a", "b"}, "Unbekannte Option: -qx"},
        {{"encrypt", "--quiet=1", "a", "b"}, "Unbekannte Option: --quiet=1"},
        {{"encrypt", "a", "b", "--dep"}, "Option --depth braucht einen Wert."},
        {{"encrypt", "a", "b", "-qd"}, "Option -d braucht einen Wert."},
        {{"encrypt", "-d", "=5", "a", "b"},
         "Ungültige Schlüssel-Tiefe \"=5\": erlaubt sind 1 bis 2147483647."},
        {{"encrypt", "--code-fd=3", "--code-file"},
         "Der Code kommt aus genau einer Quelle: --code-file oder --code-fd nur einmal "
         "angeben."},
        {{"find-depth", "-qd5", "a"},
         "find-depth sucht die Schlüssel-Tiefe und ändert keine Datei: -qd5 passt nicht dazu."},
        {{"find-depth", "a", "--dep"},
         "find-depth sucht die Schlüssel-Tiefe und ändert keine Datei: --dep passt nicht dazu."},
        {{"recover", "--force", "a"}, "recover braucht kein --force."},
    };
    for (const auto& c : cases) {
        try {
            ParseOptions(c.args);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const tolvaran::cli::UsageError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(Options, RefusesWrongUsage) {
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"scramble", "a", "b"},
        {"encrypt", "a"},
        {"encrypt", "a", "b", "c"},
        {"encrypt", "--in-place"},
        {"encrypt", "-d", "0", "a", "b"},
        {"encrypt", "-d", "-1", "a", "b"},
        {"encrypt", "-d", "2147483648", "a", "b"},
        {"encrypt", "-d", "3x", "a", "b"},
        {"encrypt", "a", "b", "-d"},
        {"encrypt", "--code-file", "k", "--code-fd", "0", "a", "b"},
        {"encrypt", "--code-file", "k", "--code-file", "l", "a", "b"},
        {"encrypt", "--code-fd", "3", "--code-fd=4", "a", "b"},
        {"encrypt", "--code-file", "k", "--in-place", "a", "-"},
        {"encrypt", "--code-fd", "0", "-", "b"},
        {"encrypt", "--code-fd", "x", "a", "b"},
        {"encrypt", "--code", "geheim", "a", "b"},
        {"encrypt", "-x", "a", "b"},
    };
    for (const auto& args : wrong) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        EXPECT_THROW(ParseOptions(args), tolvaran::cli::UsageError) << line;
    }
}

// A code that the window shows as a bare number gets its meaning in words, also where the
// system's number was moved out of the way of a code of the file routines' own.
TEST(Messages, BareNumbersGetTheirMeaningInWords) {
    const struct {
        int code;
        std::string text;
    } cases[] = {
        {tolvaran::IoErrorCodeFromErrno(EACCES, "/"), "Dateizugriff verweigert"},
        {tolvaran::IoErrorCodeFromErrno(ENOSPC, "/"), "I/O-Fehler 112 (Datenträger voll)"},
        {tolvaran::IoCode::SharingViolation,
         "I/O-Fehler 32 (Datei wird von einem anderen Programm benutzt)"},
        {tolvaran::IoErrorCodeFromErrno(EIO, "/"),
         "I/O-Fehler 1005 (Lese- oder Schreibfehler des Datenträgers)"},
        {tolvaran::IoErrorCodeFromErrno(EPIPE, "/"),
         "I/O-Fehler 1032 (der Empfänger hat die Verbindung geschlossen)"},
        {tolvaran::IoErrorCodeFromErrno(ESTALE, "/"),
         "I/O-Fehler 116 (Netzwerk-Datei nicht mehr gültig)"},
        {tolvaran::IoErrorCodeFromErrno(ENOMSG, "/"),
         std::string("I/O-Fehler 42 (") + std::strerror(ENOMSG) + ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

// Where the old code is coarser than the system's number, the number names the cause: the
// window's "Dateizugriff verweigert" is a folder, a read-only file system or a busy program.
TEST(Messages, TheSystemsNumberNamesTheCause) {
    const struct {
        int err;
        std::string reason;
    } cases[] = {
        {EACCES, "Dateizugriff verweigert"},
        {EISDIR, "ist ein Ordner, keine Datei"},
        {EROFS, "das Dateisystem ist schreibgeschützt"},
        {ETXTBSY, "Programmdatei wird gerade ausgeführt"},
        {ENOSPC, "I/O-Fehler 112 (Datenträger voll)"},
        {EDQUOT, "I/O-Fehler 112 (Speicherkontingent (Quota) erschöpft)"},
        {EFBIG, "I/O-Fehler 112 (Datei größer als erlaubt)"},
        {ENAMETOOLONG, "Name zu lang"},
        {ENOTDIR, "ein Teil des Pfads ist kein Ordner"},
        {EIO, "I/O-Fehler 1005 (Lese- oder Schreibfehler des Datenträgers)"},
        {ENOENT, "Datei nicht gefunden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Reason(tolvaran::IoErrorCodeFromErrno(c.err, "/x"), c.err, "/x"), c.reason)
            << c.err;
    // Told by the window's text alone, without a number from the system.
    EXPECT_EQ(Reason(tolvaran::IoCode::AccessDenied, 0, "/x"), "Dateizugriff verweigert");
}

TEST_F(Refusals, ExitStatusAndMessageAndNoTargetCreated) {
    put(path("plain"), "Inhalt");
    put(path("empty.code"), "\n");
    put(path("greek.code"), "αβγ\n");
    put(path("zeros.code"), "0000\n");
    const std::string good = codeFile("gut");
    const auto noTerminal = [] { ::setsid(); };
    const auto q = [](const std::string& name) { return "„" + name + "“"; };

    const struct {
        std::vector<std::string> args;
        std::function<void()> child;
        int status;
        std::string message;
    } cases[] = {
        {{"encrypt", "--code-file", path("empty.code"), path("plain"), path("out")},
         {},
         2,
         "Der Code in der Code-Datei " + q(path("empty.code")) + " ist leer."},
        {{"encrypt", "--code-file", path("greek.code"), path("plain"), path("out")},
         {},
         2,
         "Der Code in der Code-Datei " + q(path("greek.code")) +
             " enthält das Zeichen \"α\" (U+03B1), das es in Windows-1252 nicht gibt."},
        {{"encrypt", "--code-fd", "0", path("plain"), path("out")},
         {},
         2,
         "Der Code vom Dateideskriptor 0 ist leer."},
        {{"encrypt", "--bogus", path("plain"), path("out")}, {}, 2, "Unbekannte Option: --bogus"},
        {{"encrypt", "-d", "0", path("plain"), path("out")}, {}, 2, "1 bis 2147483647"},
        {{"encrypt", path("plain"), path("out")}, noTerminal, 2, "Kein Terminal"},
        {{"encrypt", "--code-file", good, path("plain"), dir.string() + "/./plain"},
         {},
         2,
         "dieselbe Datei"},
        {{"encrypt", "--code-file", good, path("missing"), path("out")},
         {},
         1,
         q(path("missing")) + ": Datei nicht gefunden."},
        {{"encrypt", "--code-file", path("nocode"), path("plain"), path("out")},
         {},
         1,
         q(path("nocode")) + ": Datei nicht gefunden."},
        {{"encrypt", "--code-file", dir.string(), path("plain"), path("out")},
         {},
         2,
         q(dir.string()) + ": ist ein Ordner, keine Datei."},
        {{"encrypt", "--code-file", good, path("plain/in"), path("out")},
         {},
         1,
         q(path("plain/in")) + ": " + q(path("plain")) + " ist kein Ordner."},
        {{"encrypt", "--code-file", good, path("nofolder/deeper/in"), path("out")},
         {},
         1,
         q(path("nofolder/deeper/in")) + ": der Ordner " + q(path("nofolder")) +
             " existiert nicht."},
        {{"encrypt", "--code-file", good, path("plain"), path("nofolder/out")},
         {},
         1,
         q(path("nofolder/out")) + ": der Ordner " + q(path("nofolder")) + " existiert nicht."},
        {{"encrypt", "--code-file", good, path("plain"), path("plain/out")},
         {},
         1,
         q(path("plain/out")) + ": " + q(path("plain")) + " ist kein Ordner."},
        {{"encrypt", "--code-file", good, path("plain"), ""}, {}, 2, "Ein Dateiname ist leer"},
        // Files of a kind that is never coded are refused, as a wrong call is.
        {{"encrypt", "--code-file", good, path("plain"), dir.string()},
         {},
         2,
         q(dir.string()) + ": ist ein Ordner, keine Datei."},
        {{"decrypt", "--code-file", good, dir.string(), path("out")},
         {},
         2,
         q(dir.string()) + ": ist ein Ordner, keine Datei."},
        {{"encrypt", "--code-file", good, "/dev/zero", path("out")},
         {},
         2,
         "„/dev/zero“: ist ein Gerät, keine gewöhnliche Datei."},
        {{"encrypt", "--code-file", good, "-", "/dev/null"},
         {},
         2,
         "„/dev/null“: ist ein Gerät, keine gewöhnliche Datei."},
        {{"find-depth", "--code-file", good, dir.string()},
         {},
         2,
         q(dir.string()) + ": ist ein Ordner, keine Datei."},
        {{"encrypt", "--code-file", good, "--in-place", path("plain"), path("missing"),
          dir.string() + "/./plain"},
         {},
         2,
         "mehrfach angegeben"},
        // Code and depth that would change no byte: refused once the code is known.
        {{"encrypt", "-d", "256", "--code-file", good, path("plain"), path("out")},
         {},
         2,
         "Bitte Schlüssel-Tiefe 255 oder 257 wählen"},
        {{"encrypt", "-d", "4", "--code-file", path("zeros.code"), path("plain"), path("out")},
         {},
         2,
         "blieben 6 Bytes unverschlüsselt"},
        {{"encrypt", "--code-fd", "9", path("plain"), path("out")}, {}, 2, "Dateideskriptor 9"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result r = run(c.args, "", c.child);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(get(path("plain")), "Inhalt");
        EXPECT_EQ(names(), (std::set<std::string>{"plain", "code.txt", "empty.code", "greek.code",
                                                  "zeros.code"}));
    }
}

// The bad inputs users try first, in both languages: each message names the cause in plain
// words, "tolvaran-cli: NAME: reason" with the name quoted as the language quotes, and the
// exit status says whether the call was refused (2) or a file step failed (1).
TEST_F(Refusals, BadInputsNameTheirCauseInBothLanguages) {
    put(path("plain"), "Inhalt");
    const std::string good = codeFile("gut");
    const std::string folder = path("ordner");
    std::filesystem::create_directory(folder);
    const auto runIn = [this](const char* language, const std::vector<std::string>& args) {
        return run(args, "", [language] {
            ::unsetenv("LC_ALL");
            ::unsetenv("LC_MESSAGES");
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("LANGUAGE", language, 1);
        });
    };
    const std::string p = path("plain");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string german;
        std::string english;
    } cases[] = {
        {{},
         2,
         "tolvaran-cli: Befehl fehlt: encrypt, decrypt, find-depth oder recover.\n",
         "tolvaran-cli: Command missing: encrypt, decrypt, find-depth or recover.\n"},
        {{"encrypt", "--co", good, p, path("out")},
         2,
         "tolvaran-cli: Option --co ist mehrdeutig; möglich sind: --code-file --code-fd\n",
         "tolvaran-cli: Option --co is ambiguous; possibilities: --code-file --code-fd\n"},
        {{"encrypt", "--code-file", good, "", path("out")},
         2,
         "tolvaran-cli: Ein Dateiname ist leer (\"\").\n",
         "tolvaran-cli: A file name is empty (\"\").\n"},
        {{"encrypt", "--code-file", folder, p, path("out")},
         2,
         "tolvaran-cli: „" + folder + "“: ist ein Ordner, keine Datei.\n",
         "tolvaran-cli: “" + folder + "”: is a folder, not a file.\n"},
        {{"encrypt", "--code-file", good, folder, path("out")},
         2,
         "tolvaran-cli: „" + folder + "“: ist ein Ordner, keine Datei.\n",
         "tolvaran-cli: “" + folder + "”: is a folder, not a file.\n"},
        {{"encrypt", "--code-file", good, "--in-place", "/dev/zero"},
         2,
         "tolvaran-cli: „/dev/zero“: ist ein Gerät, keine gewöhnliche Datei.\n",
         "tolvaran-cli: “/dev/zero”: is a device, not a regular file.\n"},
        {{"encrypt", "--code-file", good, p + "/x", path("out")},
         1,
         "tolvaran-cli: „" + p + "/x“: „" + p + "“ ist kein Ordner.\n",
         "tolvaran-cli: “" + p + "/x”: “" + p + "” is not a folder.\n"},
        {{"decrypt", "--code-file", good, path("fehlt"), path("out")},
         1,
         "tolvaran-cli: „" + path("fehlt") + "“: Datei nicht gefunden.\n",
         "tolvaran-cli: “" + path("fehlt") + "”: File not found.\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result german = runIn("", c.args);
        EXPECT_EQ(german.status, c.status);
        EXPECT_EQ(german.err.substr(0, german.err.find('\n') + 1), c.german) << german.err;
        const Result english = runIn("en", c.args);
        EXPECT_EQ(english.status, c.status);
        EXPECT_EQ(english.err.substr(0, english.err.find('\n') + 1), c.english) << english.err;
    }
    EXPECT_EQ(names(), (std::set<std::string>{"plain", "code.txt", "ordner"}));
}

// A file system mounted read-only, a full disk and a folder that takes no file (under /proc)
// each say what the system said, not that a file was missing or access denied.
TEST_F(Refusals, TheSystemsCauseIsNamed) {
    put(path("plain"), "Inhalt");
    const std::string good = codeFile("gut");
    std::filesystem::create_directory(path("nur-lesen"));
    put(path("nur-lesen/brief"), "Brief");
    // A read-only mount in a mount namespace of the child's own; 77 where none can be made.
    const auto readOnly = [this] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(path("nur-lesen").c_str(), path("nur-lesen").c_str(), nullptr, MS_BIND,
                    nullptr) != 0 ||
            ::mount("none", path("nur-lesen").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0)
            ::_exit(77);
    };
    Result r =
        run({"encrypt", "--code-file", good, "--in-place", path("nur-lesen/brief")}, "", readOnly);
    if (r.status != 77) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(
            r.err.find("„" + path("nur-lesen/brief") + "“: das Dateisystem ist schreibgeschützt."),
            std::string::npos)
            << r.err;
        r = run({"encrypt", "--code-file", good, path("plain"), path("nur-lesen/neu")}, "",
                readOnly);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("darf keine Datei angelegt werden: das Dateisystem ist "
                             "schreibgeschützt."),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(get(path("nur-lesen/brief")), "Brief");

    // Standard output on /dev/full: every write finds the disk full.
    r = run({"encrypt", "--code-file", good, path("plain"), "-"}, "", [] {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, 1) < 0)
            ::_exit(120);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tolvaran-cli: Standardausgabe: I/O-Fehler 112 (Datenträger voll)."),
              std::string::npos)
        << r.err;

    // No new file may be made under /proc; whoever may try hears why it failed.
    r = run({"encrypt", "--code-file", good, path("plain"), "/proc/tolvaran-ziel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tolvaran-cli: „/proc/tolvaran-ziel“: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Datei nicht gefunden"), std::string::npos) << r.err;
    if (::geteuid() == 0) {
        EXPECT_NE(r.err.find("lässt sich dort nicht anlegen (das System meldet: "),
                  std::string::npos)
            << r.err;
    }
}

// An encryption that would leave a byte as it was is refused before any file is touched, in
// every form of run; only the code characters that reach the data count. Decryption and an
// empty file always run.
TEST_F(Refusals, EncryptionThatLeavesBytesInTheClear) {
    const std::string letter = "Sehr geehrte Damen und Herren";
    put(path("letter"), letter);
    put(path("one"), "x");
    put(path("empty"), "");
    put(path("target"), "altes Ziel");
    // Standard input from a pipe: its length is not known, so every code character counts.
    const auto fromPipe = [letter] {
        int fds[2];
        if (::pipe(fds) != 0 || ::write(fds[1], letter.data(), letter.size()) < 0)
            ::_exit(119);
        ::close(fds[1]);
        ::dup2(fds[0], 0);
    };
    // Each code in a file of its own (codeFile writes one file for all).
    const auto code = [this](const std::string& name) {
        put(path(name + ".code"), name + "\n");
        return path(name + ".code");
    };
    const std::string hund = code("Hund1");
    const std::string zeroA = code("0A");
    const struct {
        std::vector<std::string> args;
        std::function<void()> child;
        std::string says;
    } refused[] = {
        {{"encrypt", "-d", "4", "--code-file", zeroA, path("one"), path("target")},
         {},
         "Bitte Schlüssel-Tiefe 3 oder 5 wählen oder einen anderen Code. Mit diesem Code und "
         "dieser Schlüssel-Tiefe bliebe 1 Byte unverschlüsselt: Bei dieser Tiefe ändert ein "
         "Code-Zeichen nichts."},
        {{"encrypt", "-d", "128", "--code-file", hund, path("letter"), path("new")},
         {},
         "blieben 24 Bytes unverschlüsselt"},
        {{"encrypt", "-d", "128", "--code-file", hund, "--in-place", path("one"), path("letter")},
         {},
         "blieben 25 Bytes unverschlüsselt"},
        {{"encrypt", "-d", "128", "--code-file", hund, "-", path("target")},
         fromPipe,
         "jedes Byte unverschlüsselt, das auf 4 der 5 Code-Zeichen trifft"},
        // Standard input from a file: its length is known.
        {{"encrypt", "-d", "128", "--code-file", hund, "-", path("target")},
         {},
         "blieben 24 Bytes unverschlüsselt"},
        {{"encrypt", "-d", "1000", "--code-file", code("0x"), path("letter"), "-"},
         {},
         "Bitte Schlüssel-Tiefe 999 oder 1001 wählen"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args[2] + " " + c.args.back());
        const Result r = run(c.args, letter, c.child);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("tolvaran-cli: Bitte "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(get(path("letter")), letter);
        EXPECT_EQ(get(path("one")), "x");
        EXPECT_EQ(get(path("target")), "altes Ziel");
        EXPECT_FALSE(std::filesystem::exists(path("new")));
    }

    // A code whose cancelling characters lie beyond the one byte; an empty file; decryption.
    const struct {
        std::vector<std::string> args;
        std::string file;
        std::string result;
    } running[] = {
        // 'A' shifts by 45 a pass: x (120) + 4 * 45 = 300, which is ',' (44) modulo 256.
        {{"encrypt", "-d", "4", "--code-file", code("A0"), path("one"), path("new")},
         path("new"),
         ","},
        {{"encrypt", "-d", "256", "--code-file", hund, path("empty"), path("new")},
         path("new"),
         ""},
        // Every character of "Passwort" cancels at 128: the "encrypted" letter opens as it is.
        {{"decrypt", "-d", "128", "--code-file", code("Passwort"), path("letter"), path("new")},
         path("new"),
         letter},
        {{"decrypt", "-d", "256", "--code-file", hund, "--in-place", path("letter")},
         path("letter"),
         letter},
    };
    for (const auto& c : running) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        std::filesystem::remove(path("new"));
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(get(c.file), c.result);
    }
}

TEST_F(Refusals, HelpIsGermanOnStandardOutput) {
    const Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Schlüssel-Tiefe"), std::string::npos);
    EXPECT_NE(r.out.find("--code-fd"), std::string::npos);
    EXPECT_NE(r.out.find("Standardeingabe"), std::string::npos);
    EXPECT_NE(r.out.find("Welcher Befehl welche Optionen nimmt:\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

// A file-size limit in the child stands for a full disk: the write fails in the middle, and
// the message names the limit.
TEST_F(Refusals, AFullDiskLeavesNoPartialFileAndTheOldContent) {
    const std::string big = randomBytes(3 << 20, 9);
    put(path("big"), big);
    put(path("small"), "klein");
    put(path("target"), "altes Ziel");
    const std::string code = codeFile("abc");
    const auto limit = [] {
        const rlimit l{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &l);
    };

    Result r = run({"encrypt", "--code-file", code, path("big"), path("target")}, "", limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("„" + path("target") + "“: I/O-Fehler 112 (Datei größer als erlaubt)."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(get(path("target")), "altes Ziel");

    // In place: the big file stays as it was, the small one is still coded.
    r = run({"encrypt", "--code-file", code, "--in-place", path("big"), path("small")}, "", limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("„" + path("big") + "“: I/O-Fehler 112 (Datei größer als erlaubt)."),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(get(path("big")) == big);
    EXPECT_NE(get(path("small")), "klein");
    EXPECT_EQ(get(path("small")).size(), 5u);
    EXPECT_EQ(names(), (std::set<std::string>{"big", "small", "target", "code.txt"}));
}

// A file that one of our programs holds in a run (the window's load or save, an in-place run
// of the companion) may be neither read, replaced nor coded in place: a reader would get a
// copy of which one part is old and the rest new, a writer would go on writing a file that is
// no longer there. The refusal comes before the code is asked for and before any target is
// made or emptied.
TEST_F(Refusals, AFileThatIsHeldByOurWriterIsRefusedForReadingAndWriting) {
    put(path("held"), "im Fenster offen");
    put(path("plain"), "Inhalt");
    put(path("copy"), "alte Kopie");
    const std::string code = codeFile("abc");
    tolvaran::FileHandle window;
    window.bind(path("held"));
    window.open(tolvaran::OpenMode::OpenExisting);
    const std::string held = path("held");
    const std::string named = "„" + held + "“";
    const std::string refused = ": I/O-Fehler 32 (Datei wird von einem anderen Programm benutzt).";

    const struct {
        std::vector<std::string> args;
        std::string named;
        bool heldAsStandardInput;
    } cases[] = {
        {{"encrypt", "--code-file", code, path("plain"), held}, named, false},
        {{"encrypt", "--code-file", code, "--in-place", held}, named, false},
        {{"decrypt", "--code-file", code, held, path("copy")}, named, false},
        {{"decrypt", "--code-file", code, held, path("new")}, named, false},
        {{"decrypt", "--code-file", code, "-", path("new")}, "Standardeingabe", true},
        {{"decrypt", "--code-file", code, "-", "-"}, "Standardeingabe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[3] + " " + c.args.back());
        const Result r = run(c.args, "", [&] {
            if (!c.heldAsStandardInput)
                return;
            const int fd = ::open(held.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0)
                ::_exit(120);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.named + refused), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(get(held), "im Fenster offen");
    EXPECT_EQ(get(path("copy")), "alte Kopie");
    // Once the run is over, the file is read as any other.
    window.close();
    EXPECT_EQ(run({"encrypt", "--code-file", code, held, path("copy")}).status, 0);
    EXPECT_EQ(get(path("copy")).size(), 16u);
    EXPECT_EQ(names(), (std::set<std::string>{"held", "plain", "copy", "code.txt"}));
}

} // namespace
} // namespace clitest
