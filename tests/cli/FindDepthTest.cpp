// find-depth on files of well-known kinds coded with random codes at random depths, on the
// cases where there is little or nothing to find, the hint that decrypt gives when another
// depth would decode a file into something known, and the refusal of a file that looks coded
// in the wrong direction.
#include "CliFixture.h"
#include "Terminal.h"

#include "engine/Cipher.h"
#include "engine/Cp1252.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {
namespace {

class FindDepth : public CliTest {
  protected:
    // `file` coded as encrypt (or decrypt) does, with `code` in UTF-8.
    static std::string coded(const std::string& file, const std::string& code, std::int32_t depth,
                             tolvaran::Direction direction = tolvaran::Direction::Encode) {
        std::string bytes = get(file);
        tolvaran::PassCoder(*tolvaran::Utf8ToCp1252(code), direction,
                            static_cast<std::uint64_t>(depth))
            .apply({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}, 0);
        return bytes;
    }
    static void encode(const std::string& plain, const std::string& target, const std::string& code,
                       std::int32_t depth) {
        put(target, coded(plain, code, depth));
    }
    static std::string decoded(const std::string& file, const std::string& code,
                               std::int32_t depth) {
        return coded(file, code, depth, tolvaran::Direction::Decode);
    }
};

// The first candidate line: its depth and its words.
std::pair<std::int32_t, std::string> FirstCandidate(const std::string& out) {
    const auto tab = out.find('\t');
    if (tab == std::string::npos)
        return {-1, ""};
    return {std::stoi(out.substr(0, tab)), out.substr(tab + 1, out.find('\n') - tab - 1)};
}

std::string RandomCode(std::mt19937& random) {
    static const std::vector<std::string> characters = {
        "a", "b", "k", "Q", "Z", "0", "3", "7", "9", "#", "-", " ", "ä", "ö", "ü", "ß", "€", "é"};
    std::string code;
    for (std::size_t n = 1 + random() % 12; n > 0; --n)
        code += characters[random() % characters.size()];
    return code;
}

// Makes the sample files of tests/cli/make_kinds.py in `folder`.
void MakeKinds(const std::string& folder, int seed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("python3", "python3", TOLVARAN_MAKE_KINDS, folder.c_str(),
                 std::to_string(seed).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 failed: " << status;
}

TEST_F(FindDepth, FirstCandidateDecodesFilesOfWellKnownKinds) {
    MakeKinds(dir.string(), 4);
    // A program: this very test program, an ELF file like any other on the system.
    std::filesystem::copy_file("/proc/self/exe", path("program"));
    const struct {
        const char* file;
        const char* kind; // a word of libmagic's description
    } kinds[] = {{"text.txt", "text"},
                 {"picture.png", "PNG image"},
                 {"archive.zip", "Zip archive"},
                 {"text.gz", "gzip compressed"},
                 {"text.bz2", "bzip2 compressed"},
                 {"text.xz", "XZ compressed"},
                 {"archive.tar", "tar archive"}, // says so only at byte 257
                 {"database.sqlite", "SQLite 3.x database"},
                 {"document.pdf", "PDF document"},
                 {"program", "ELF"}};
    std::mt19937 random(2112);
    for (const auto& kind : kinds) {
        for (int round = 0; round < 2; ++round) {
            const std::string code = RandomCode(random);
            const auto depth = static_cast<std::int32_t>(1 + random() % 100000);
            SCOPED_TRACE(std::string(kind.file) + " coded with \"" + code + "\" at depth " +
                         std::to_string(depth));
            encode(path(kind.file), path("coded"), code, depth);
            const Result r = run({"find-depth", "--code-file", codeFile(code), path("coded")});
            EXPECT_EQ(r.status, 0) << r.err;
            const auto [found, words] = FirstCandidate(r.out);
            EXPECT_NE(words.find(kind.kind), std::string::npos) << r.out;
            EXPECT_TRUE(decoded(path("coded"), code, found) == get(path(kind.file))) << r.out;
            EXPECT_NE(r.err.find("Vielfaches von 256"), std::string::npos) << r.err;
        }
    }
}

// All amounts even: fewer classes, and only their smallest depths are shown.
TEST_F(FindDepth, CodeWithEvenAmountsHasFewerClasses) {
    MakeKinds(dir.string(), 5);
    const std::string code = "0246"; // amounts 192, 50, 46, 42: 128 classes
    encode(path("document.pdf"), path("coded"), code, 1000);
    const Result r = run({"find-depth", "--code-file", codeFile(code), path("coded")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstCandidate(r.out).first, 1000 % 128) << r.out;
    EXPECT_NE(r.err.find("schon solche, die sich um ein Vielfaches von 128 unterscheiden"),
              std::string::npos)
        << r.err;
}

// The code's first ten characters (í, 128 per pass) leave the header of a gzip stream, a PNG
// or a ZIP archive intact at every second depth; only the eleventh ('1', 31) tells the depths
// apart. libmagic sees the same kind at both: the format's own checks decide.
TEST_F(FindDepth, HeaderThatSurvivesAWrongDepthDoesNotDecide) {
    MakeKinds(dir.string(), 9);
    const std::string code = "íííííííííí1";
    for (const char* file : {"text.gz", "picture.png", "archive.zip"}) {
        SCOPED_TRACE(file);
        encode(path(file), path("coded"), code, 5);
        const Result r = run({"find-depth", "--code-file", codeFile(code), path("coded")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FirstCandidate(r.out).first, 5) << r.out;
    }
}

TEST_F(FindDepth, FileShorterThanTheCode) {
    const std::string code = "Ein sehr langer Code, länger als die Datei selbst";
    put(path("plain"), "Grüße aus Köln\n");
    encode(path("plain"), path("coded"), code, 77);
    const Result r = run({"find-depth", "--code-file", codeFile(code), path("coded")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstCandidate(r.out).second.find("text") != std::string::npos, true) << r.out;
    EXPECT_TRUE(decoded(path("coded"), code, FirstCandidate(r.out).first) == get(path("plain")))
        << r.out;
}

TEST_F(FindDepth, NothingToFind) {
    const struct {
        std::string content, code;
        const char* says;
    } cases[] = {
        {"", "Geheim", "ist leer: Da gibt es keine Schlüssel-Tiefe zu finden."},
        // Byte 0 is the one code byte that shifts by nothing, at every depth.
        {"abc", std::string("\0\0", 2), "Dieser Code ändert mit keiner Schlüssel-Tiefe ein Byte"},
        // A file of one byte meets only the first code byte, here 0.
        {"x", std::string("\0G", 2), "ändern mit keiner Tiefe ein Byte"},
    };
    for (const auto& c : cases) {
        put(path("file"), c.content);
        const Result r = run({"find-depth", "--code-file", codeFile(c.code), path("file")});
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// Random bytes decode into nothing known at any depth: the head of the ranking, and exit 1.
TEST_F(FindDepth, UnrecognisableFileStillShowsTheRanking) {
    put(path("noise"), randomBytes(100000, 9));
    const Result r = run({"find-depth", "--code-file", codeFile("Geheim"), path("noise")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    EXPECT_GT(FirstCandidate(r.out).first, 0) << r.out;
    EXPECT_NE(r.err.find("Keine Tiefe ergibt eine Datei bekannter Art"), std::string::npos);
}

// A kind that libmagic knows beyond the widely used ones, with no text in it: nothing counts as
// recognised, but it leads the ranking. With a code of one character every depth shifts all
// bytes alike, and no depth looks more ordered than another.
TEST_F(FindDepth, LessCommonKindLeadsTheRanking) {
    MakeKinds(dir.string(), 11);
    for (const char* code : {"Katze", "#"}) {
        SCOPED_TRACE(code);
        encode(path("picture.bmp"), path("coded"), code, 300);
        const Result r = run({"find-depth", "--code-file", codeFile(code), path("coded")});
        EXPECT_EQ(r.status, 1) << r.err;
        const auto [found, words] = FirstCandidate(r.out);
        EXPECT_EQ(words.rfind("PC bitmap", 0), 0u) << r.out;
        EXPECT_TRUE(decoded(path("coded"), code, found) == get(path("picture.bmp"))) << r.out;
    }
}

TEST_F(FindDepth, SeveralFilesEachUnderItsName) {
    MakeKinds(dir.string(), 6);
    encode(path("picture.png"), path("a.tol"), "Hund", 3);
    encode(path("text.gz"), path("b.tol"), "Hund", 300);
    put(path("c.tol"), "");
    const Result r = run({"find-depth", "--code-file", codeFile("Hund"), path("a.tol"),
                          path("b.tol"), path("c.tol")});
    EXPECT_EQ(r.status, 1) << "the empty file has nothing to find";
    EXPECT_EQ(r.out.rfind(path("a.tol") + ":\n3\tPNG image data", 0), 0u) << r.out;
    const std::string second = path("b.tol") + ":\n44\tgzip compressed data";
    const std::string third = path("c.tol") + ":\n";
    EXPECT_NE(r.out.find(second), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - third.size()), third) << r.out;
}

// From the terminal the code is asked once, without echo, as decrypt asks it.
TEST_F(FindDepth, AsksForTheCodeOnceOnTheTerminal) {
    MakeKinds(dir.string(), 10);
    encode(path("document.pdf"), path("coded"), "Maus", 9);
    Terminal t({"find-depth", path("coded")});
    ASSERT_TRUE(t.answer("Code: ", "Maus\n"));
    ASSERT_TRUE(t.waitFor("9\tPDF document"));
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 0) << t.seen();
    EXPECT_TRUE(echo);
    EXPECT_EQ(t.seen().find("wiederholen"), std::string::npos) << t.seen();
    EXPECT_EQ(t.seen().find("Maus"), std::string::npos) << "the code was echoed";
}

TEST_F(FindDepth, WrongUse) {
    put(path("file"), "abc");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"find-depth"}, 2, "find-depth braucht mindestens eine DATEI."},
        {{"find-depth", "-d", "3", path("file")}, 2, "-d passt nicht dazu"},
        {{"find-depth", "--in-place", path("file")}, 2, "--in-place passt nicht dazu"},
        {{"find-depth", "--force", path("file")}, 2, "--force passt nicht dazu"},
        {{"find-depth", "-"}, 2, "nicht \"-\""},
        // every file is checked before the code is asked for (there is no terminal here)
        {{"find-depth", path("file"), path("missing")}, 1, "missing“: Datei nicht gefunden"},
        {{"find-depth", dir.string()}, 2, "ist ein Ordner"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(FindDepth, DecryptHintsAtADepthThatGivesAKnownKind) {
    MakeKinds(dir.string(), 7);
    encode(path("document.pdf"), path("coded"), "Geheim", 7);
    const std::string code = codeFile("Geheim");

    Result r = run({"decrypt", "-q", "-d", "3", "--code-file", code, path("coded"), path("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tolvaran-cli: Hinweis: Mit Tiefe 7 ergäbe sich „PDF document“.\n");
    EXPECT_TRUE(get(path("out")) == decoded(path("coded"), "Geheim", 3))
        << "the hint changed bytes";

    r = run({"decrypt", "-q", "-d", "263", "--code-file", code, path("coded"), path("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no hint at a right depth";
    EXPECT_TRUE(get(path("out")) == get(path("document.pdf")));

    put(path("noise"), randomBytes(5000, 3));
    r = run({"decrypt", "-q", "--code-file", code, path("noise"), path("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no hint where no depth gives anything known";
}

// A few bytes read as text at one depth or another, and one byte is a "very short file" to
// libmagic at every depth: a file that short gets no hint, decrypted right or wrong.
TEST_F(FindDepth, DecryptGivesNoHintOnAFileTooShortToJudge) {
    const std::string code = codeFile("Geheim");
    for (const std::string plain : {"1", ".", "42", "+49 30 1234567", "2026-12-17,3.5,17\n4"}) {
        SCOPED_TRACE(plain);
        put(path("plain"), plain);
        encode(path("plain"), path("coded"), "Geheim", 25);
        for (const char* depth : {"25", "3"}) {
            const Result r = run(
                {"decrypt", "-q", "-d", depth, "--code-file", code, path("coded"), path("out")});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "") << "depth " << depth;
        }
        EXPECT_EQ(get(path("out")), decoded(path("coded"), "Geheim", 3));
    }
}

// Looking at many files for a hint takes a while: a signal ends it at once, with every file as
// it was, instead of after the last file.
TEST_F(FindDepth, ASignalEndsTheLookForAHintAtOnce) {
    MakeKinds(dir.string(), 9);
    const int files = 300;
    std::vector<std::string> args = {"decrypt", "-q",          "--in-place",     "-d",
                                     "5",       "--code-file", codeFile("Katze")};
    for (int i = 0; i < files; ++i) {
        args.push_back(path("bild" + std::to_string(i) + ".tol"));
        encode(path("picture.png"), args.back(), "Katze", 12);
    }
    const std::string before = get(args.back());
    Terminal t(args);
    ASSERT_TRUE(t.waitFor("tolvaran-cli: „" + args[7] + "“: Hinweis: Mit Tiefe 12 ergäbe sich „"));
    ::kill(t.programPid(), SIGTERM);
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 128 + SIGTERM) << t.seen();
    std::size_t hints = 0;
    for (auto at = t.seen().find("Hinweis:"); at != std::string::npos;
         at = t.seen().find("Hinweis:", at + 1))
        ++hints;
    EXPECT_LT(hints, static_cast<std::size_t>(files)) << "the look went on to the last file";
    EXPECT_TRUE(get(args.back()) == before);
}

// In place the decryption replaces the only copy: on a terminal it asks before it goes on.
TEST_F(FindDepth, InPlaceDecryptionWithAHintAsksOnATerminal) {
    MakeKinds(dir.string(), 8);
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "goes on" : "stops");
        encode(path("picture.png"), path("coded"), "Katze", 12);
        const std::string before = get(path("coded"));
        put(path("expected"), before);
        Terminal t({"decrypt", "-q", "--in-place", "-d", "5", path("coded")});
        ASSERT_TRUE(t.answer("Code: ", "Katze\n"));
        ASSERT_TRUE(t.answer("Code wiederholen: ", "Katze\n"));
        ASSERT_TRUE(t.waitFor("Hinweis: Mit Tiefe 12 ergäbe sich „PNG image data“."));
        ASSERT_TRUE(t.answer("Trotzdem mit Tiefe 5 an Ort und Stelle entschlüsseln? (j/N) ",
                             goOn ? "j\n" : "\n"));
        bool echo = false;
        EXPECT_EQ(t.finish(echo), goOn ? 0 : 1) << t.seen();
        EXPECT_TRUE(get(path("coded")) == (goOn ? decoded(path("expected"), "Katze", 5) : before));
    }
}

// A plain file of a known kind decrypted, or a coded one encrypted again, is refused before
// anything is written, in place and into a target alike; --force codes it all the same.
TEST_F(FindDepth, RefusesAFileThatLooksCodedInTheWrongDirection) {
    MakeKinds(dir.string(), 12);
    encode(path("document.pdf"), path("coded.pdf"), "Geheim", 7);
    const std::string code = codeFile("Geheim");
    const struct {
        const char* command;
        const char* file;
        const char* says;
    } cases[] = {
        {"decrypt", "document.pdf", ": ist „PDF document“ und ergäbe entschlüsselt nichts"},
        {"decrypt", "picture.png", ": ist „PNG image data“ und ergäbe entschlüsselt nichts"},
        {"decrypt", "archive.zip", ": ist „Zip archive data“ und ergäbe entschlüsselt nichts"},
        {"decrypt", "text.txt", ": ist „Unicode text“ und ergäbe entschlüsselt nichts"},
        {"encrypt", "coded.pdf",
         ": ergäbe mit diesem Code und dieser Tiefe entschlüsselt „PDF "
         "document“; vermutlich ist die Datei schon verschlüsselt."},
    };
    for (const auto& c : cases) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.command) + " " + c.file + (inPlace ? " in place" : ""));
            const std::string file = path(c.file);
            const std::string before = get(file);
            std::vector<std::string> args = {c.command, "-q", "-d", "7", "--code-file", code};
            if (inPlace)
                args.insert(args.end(), {"--in-place", file});
            else
                args.insert(args.end(), {file, path("out")});
            Result r = run(args);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find("tolvaran-cli: " + file + c.says), std::string::npos) << r.err;
            const std::string advice = std::string(c.command) == "decrypt"
                                           ? "tolvaran-cli: Nichts wurde entschlüsselt; --force "
                                             "entschlüsselt trotzdem.\n"
                                           : "tolvaran-cli: Nichts wurde verschlüsselt; --force "
                                             "verschlüsselt trotzdem.\n";
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), advice.size())), advice);
            EXPECT_TRUE(get(file) == before);
            EXPECT_FALSE(std::filesystem::exists(path("out")));

            const std::string expected =
                coded(file, "Geheim", 7,
                      std::string(c.command) == "decrypt" ? tolvaran::Direction::Decode
                                                          : tolvaran::Direction::Encode);
            args.insert(args.begin() + 1, "--force");
            r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(get(inPlace ? file : path("out")) == expected) << "--force codes as asked";
            put(file, before);
            std::filesystem::remove(path("out"));
        }
    }
}

// Only what can be judged is refused: the right direction, a file too short or of no known
// kind, standard input, and a coded file encrypted with a depth that does not decode it.
TEST_F(FindDepth, CodesAsAskedWhatDoesNotLookCodedTheWrongWay) {
    MakeKinds(dir.string(), 13);
    encode(path("document.pdf"), path("coded.pdf"), "Geheim", 7);
    put(path("short"), "Ein kurzer Satz, zu kurz.\n"); // 26 bytes of text
    put(path("noise"), randomBytes(5000, 4));
    const std::string code = codeFile("Geheim");
    const struct {
        const char* command;
        const char* depth;
        std::string source;
        std::string input; // standard input
    } cases[] = {
        {"decrypt", "7", path("coded.pdf"), ""},
        {"encrypt", "7", path("document.pdf"), ""},
        {"decrypt", "7", path("short"), ""},
        {"decrypt", "7", path("noise"), ""},
        {"encrypt", "7", path("noise"), ""},
        {"decrypt", "7", "-", get(path("document.pdf"))},
        {"encrypt", "7", "-", get(path("coded.pdf"))},
        {"encrypt", "5", path("coded.pdf"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " -d " + c.depth + " " + c.source);
        const Result r = run(
            {c.command, "-q", "-d", c.depth, "--code-file", code, c.source, path("out")}, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("--force"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::exists(path("out")));
        std::filesystem::remove(path("out"));
    }
}

// In a list, every file that looks coded the wrong way is named, and no file is touched.
TEST_F(FindDepth, NamesEveryFileOfAListThatLooksCodedTheWrongWay) {
    MakeKinds(dir.string(), 14);
    put(path("noise"), randomBytes(5000, 5));
    const std::string noise = get(path("noise"));
    const Result r = run({"decrypt", "-q", "--code-file", codeFile("Geheim"), "--in-place",
                          path("noise"), path("document.pdf"), path("picture.png")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(path("document.pdf") + ": ist „PDF document“"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(path("picture.png") + ": ist „PNG image data“"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(path("noise") + ":"), std::string::npos) << r.err;
    EXPECT_TRUE(get(path("noise")) == noise) << "a file of the list was coded";
}

} // namespace
} // namespace clitest
