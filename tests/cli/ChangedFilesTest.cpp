// Files that change under a run: while the prompt waits, a file or a link put under the
// source's or the target's name (or, in place, the file's) changes nothing that the user did
// not choose; a run killed outright leaves no named file of plain text.
#include "CliFixture.h"
#include "Terminal.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace clitest {
namespace {

namespace fs = std::filesystem;
using ChangedFiles = CliTest;

const std::string kReplaced =
    "Die Datei wurde nach der Prüfung gegen eine andere ausgetauscht; nichts wurde geschrieben.";

// Another user of a shared folder swaps the source for a link to one of the user's own files
// (or for a named pipe) while the prompt waits: what is coded is the file that was checked.
TEST_F(ChangedFiles, TheSourceReadIsTheFileCheckedBeforeThePrompt) {
    const std::string original = randomBytes(200000, 3);
    for (const std::string swap : {"link", "pipe"}) {
        SCOPED_TRACE(swap);
        put(path("report.txt"), original);
        put(path("notes.txt"), "meine Notizen");
        ASSERT_EQ(run({"decrypt", "--code-file", codeFile("Geheim"), path("report.txt"),
                       path("expected")})
                      .status,
                  0);
        Terminal t({"decrypt", "-q", path("report.txt"), path("copy")});
        ASSERT_TRUE(t.waitFor("Code: "));
        fs::rename(path("report.txt"), path("old.txt"));
        if (swap == "link")
            fs::create_symlink(path("notes.txt"), path("report.txt"));
        else
            ASSERT_EQ(::mkfifo(path("report.txt").c_str(), 0600), 0);
        t.type("Geheim\n");
        bool echo = false;
        EXPECT_EQ(t.finish(echo), 0) << t.seen();
        EXPECT_TRUE(get(path("copy")) == get(path("expected")));
        EXPECT_EQ(get(path("notes.txt")), "meine Notizen");
        fs::remove(path("report.txt"));
        fs::remove(path("old.txt"));
        fs::remove(path("copy"));
    }
}

// The target's name leads elsewhere by the time the code is typed: a link to another file, a
// new file, or a link where no target was yet. Nothing is written through it, the file it
// leads to is untouched, and no temporary file is left.
TEST_F(ChangedFiles, ATargetPutInPlaceDuringThePromptIsRefused) {
    put(path("plain"), "Inhalt");
    for (const bool existed : {true, false}) {
        for (const std::string swap : {"link", "file"}) {
            SCOPED_TRACE(std::string(existed ? "old target, " : "new target, ") + swap);
            put(path("notes.txt"), "meine Notizen");
            if (existed)
                put(path("ziel"), "altes Ziel");
            Terminal t({"decrypt", "-q", path("plain"), path("ziel")});
            ASSERT_TRUE(t.waitFor("Code: "));
            if (existed)
                fs::rename(path("ziel"), path("ziel.alt"));
            if (swap == "link")
                fs::create_symlink(path("notes.txt"), path("ziel"));
            else
                put(path("ziel"), "fremd");
            t.type("Geheim\n");
            bool echo = false;
            EXPECT_EQ(t.finish(echo), 1) << t.seen();
            EXPECT_NE(t.seen().find("„" + path("ziel") + "“: " + kReplaced), std::string::npos)
                << t.seen();
            EXPECT_EQ(get(path("notes.txt")), "meine Notizen");
            EXPECT_EQ(get(path("ziel")), swap == "link" ? "meine Notizen" : "fremd");
            EXPECT_EQ(fs::is_symlink(path("ziel")), swap == "link");
            std::set<std::string> expected{"plain", "notes.txt", "ziel"};
            if (existed) {
                EXPECT_EQ(get(path("ziel.alt")), "altes Ziel");
                expected.insert("ziel.alt");
            }
            EXPECT_EQ(names(), expected);
            for (const auto& name : expected)
                if (name != "plain")
                    fs::remove(path(name));
        }
    }
}

// In place, while the prompt waits, the file is moved away and its name given to a link to
// another of the user's files: neither file is coded, the refusal names the file.
TEST_F(ChangedFiles, InPlaceCodesNoFileWhoseNameWasSwappedDuringThePrompt) {
    const std::string original = randomBytes(20000, 5);
    put(path("report.txt"), original);
    put(path("target.txt"), "meine Notizen");
    Terminal t({"encrypt", "--in-place", "-q", path("report.txt")});
    ASSERT_TRUE(t.waitFor("Code: "));
    fs::rename(path("report.txt"), path("report.moved"));
    fs::create_symlink(path("target.txt"), path("report.txt"));
    t.type("Geheim\n");
    ASSERT_TRUE(t.answer("Code wiederholen: ", "Geheim\n"));
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 1) << t.seen();
    EXPECT_NE(t.seen().find("„" + path("report.txt") + "“: " + kReplaced), std::string::npos)
        << t.seen();
    EXPECT_EQ(get(path("target.txt")), "meine Notizen");
    EXPECT_TRUE(get(path("report.moved")) == original);
    EXPECT_EQ(names(), (std::set<std::string>{"report.moved", "report.txt", "target.txt"}));
}

// The same with another user of a shared group folder, who moves the file away and puts a
// hard link to their own file (mode 0666) under its name: coding it would hand them known
// plain text and its coded form, and with them the code. Their file stays as it was.
TEST_F(ChangedFiles, InPlaceCodesNoOtherUsersFileLinkedUnderTheNameDuringThePrompt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "Wechsel zu einem anderen Benutzer nur als root möglich";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setpriv fehlt: kein Wechsel zu einem anderen Benutzer";
    char pattern[] = "/tmp/tolvaran-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string shared = pattern;
    const struct Remove {
        std::string folder;
        ~Remove() { fs::remove_all(folder); }
    } remove{shared};
    ASSERT_EQ(::chown(shared.c_str(), 0, 5678), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    const std::string report = shared + "/report.txt", theirs = shared + "/fremd.txt";
    const std::string original = randomBytes(20000, 6), known(4000, 'A');
    put(report, original);
    put(theirs, known);
    ASSERT_EQ(::chown(report.c_str(), 0, 5678), 0);
    ASSERT_EQ(::chmod(report.c_str(), 0664), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 1234, 1234), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);

    Terminal t({"encrypt", "--in-place", "-q", report});
    ASSERT_TRUE(t.waitFor("Code: "));
    const std::string swap = "setpriv --reuid=1234 --regid=1234 --groups=5678 -- sh -c 'mv " +
                             report + " " + report + ".moved && ln " + theirs + " " + report + "'";
    ASSERT_EQ(std::system(swap.c_str()), 0);
    t.type("Geheim\n");
    ASSERT_TRUE(t.answer("Code wiederholen: ", "Geheim\n"));
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 1) << t.seen();
    EXPECT_NE(t.seen().find("„" + report + "“: " + kReplaced), std::string::npos) << t.seen();
    EXPECT_EQ(get(theirs), known);
    EXPECT_TRUE(get(report + ".moved") == original);
}

// The content being written has no name until it is complete: a run killed outright in the
// middle of a decryption leaves no file of plain text behind.
TEST_F(ChangedFiles, AKilledRunLeavesNoNamedTemporaryFile) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    const std::string code = codeFile("abc");
    put(path("ziel"), "alt");
    Terminal t({"decrypt", "-q", "--code-file", code, path("pipe"), path("ziel")});
    const int writer = ::open(path("pipe").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string piece = randomBytes(1 << 20, 4);
    ASSERT_EQ(::write(writer, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));

    // Waits until the program has written the first piece of plain text into a new file.
    const std::string fds = "/proc/" + std::to_string(t.pid()) + "/fd";
    bool writing = false;
    for (int i = 0; i < 1000 && !writing; ++i) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fds, ec)) {
            const std::string to = fs::read_symlink(entry.path(), ec).string();
            if (to.rfind(dir.string() + "/", 0) == 0 && to != path("pipe") && to != code &&
                to != path("ziel") && fs::file_size(entry.path(), ec) == piece.size())
                writing = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing);
    const std::set<std::string> before{"pipe", "code.txt", "ziel"};
    const bool unnamed = names() == before;
    ASSERT_EQ(::kill(t.pid(), SIGKILL), 0);
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 128 + SIGKILL);
    ::close(writer);
    if (!unnamed)
        GTEST_SKIP() << "the file system here has no unnamed files (O_TMPFILE)";
    EXPECT_EQ(names(), before);
    EXPECT_EQ(get(path("ziel")), "alt");
}

} // namespace
} // namespace clitest
