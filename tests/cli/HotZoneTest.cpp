// A file larger than a group goes through the moving hot zone: each byte written once, room
// for its small record only; a run killed at any of its steps is refused by the next run and
// finished by `recover`, which asks for the code and depth and changes nothing with wrong ones.
#include "engine/HotZone.h"
#include "CliFixture.h"
#include "Terminal.h"
#include "Traced.h"
#include "engine/Cipher.h"
#include "engine/Fd.h"
#include "engine/FileRoutines.h"
#include "engine/ShellWords.h"
#include "engine/TrustedFile.h"
#include "tests/support/SmallDisk.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace clitest {
namespace {

using HotZone = CliTest;

// Just above a group, so that the file takes three zones, the last a short one.
constexpr std::size_t kLarge = (std::size_t{64} << 20) + 1000;
const char* const kWrongCode =
    "Code oder Schlüssel-Tiefe passen nicht zu dem unterbrochenen Lauf; nichts wurde geändert.";

bool HasRecord(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".tolvaran-zone") != std::string::npos)
            return true;
    return false;
}

// Killed at calls of each step (the record's and the zones' writes, their flushes, the
// record's removal): the next run refuses the file while a record is left; recover with a
// wrong code or depth changes nothing, with the right ones the file ends plain or coded and no
// record is left.
TEST_F(HotZone, AKillAtAnyStepIsFinishedByRecoverWithTheCode) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    const std::string wrong = path("falsch.txt");
    put(wrong, "Kode!\n");
    const std::string plain = randomBytes(kLarge, 21);
    const std::string coded = ByEngine(true, dir, plain, 1, "Kode");
    const std::string file = path("gross.bin");
    // strace counts each thread's calls apart: a zone is written and flushed by a thread of its
    // own, so small counts reach into the zones' writes as well as the record's.
    const struct {
        const char* call;
        std::vector<int> when;
    } steps[] = {
        {"pwrite64", {1, 2, 3, 10, 16}},
        {"fdatasync", {1, 2, 3, 5}},
        {"fsync", {1, 2, 3, 4}},
        {"unlinkat", {1}},
    };
    int needsCode = 0;
    for (const auto& step : steps)
        for (const int when : step.when) {
            SCOPED_TRACE(std::string("kill at ") + step.call + " call " + std::to_string(when));
            put(file, plain);
            const std::string log = path("strace.log"), err = path("err.txt");
            const int status = WaitFor(StartTraced(
                {"-f", "-o", log, "-e", std::string("trace=") + step.call, "-e",
                 std::string("inject=") + step.call + ":signal=KILL:when=" + std::to_string(when)},
                {"encrypt", "--code-file", code, "--in-place", file}, err));
            fs::remove(log);
            fs::remove(err);
            if (!WIFSIGNALED(status)) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_TRUE(get(file) == coded);
                EXPECT_FALSE(HasRecord(dir));
                continue;
            }
            const std::string killed = get(file);
            const bool half = killed != plain && killed != coded;
            if (!HasRecord(dir)) {
                EXPECT_FALSE(half);
                continue;
            }
            const Result refused = run({"decrypt", "--code-file", code, "--in-place", file});
            EXPECT_EQ(refused.status, 1) << refused.err;
            EXPECT_NE(refused.err.find("Zu Ende führen: tolvaran-cli recover "), std::string::npos)
                << refused.err;
            EXPECT_TRUE(get(file) == killed);

            const Result byWrongCode = run({"recover", "-d", "1", "--code-file", wrong, file});
            const bool askedForCode = byWrongCode.status != 0;
            if (askedForCode) {
                ++needsCode;
                EXPECT_NE(byWrongCode.err.find(kWrongCode), std::string::npos) << byWrongCode.err;
                EXPECT_TRUE(get(file) == killed);
                const Result byWrongDepth = run({"recover", "-d", "2", "--code-file", code, file});
                EXPECT_EQ(byWrongDepth.status, 1);
                EXPECT_NE(byWrongDepth.err.find(kWrongCode), std::string::npos) << byWrongDepth.err;
                EXPECT_TRUE(get(file) == killed);
                const Result recovered = run({"recover", "-d", "1", "--code-file", code, file});
                EXPECT_EQ(recovered.status, 0) << recovered.out << recovered.err;
                EXPECT_NE(recovered.out.find("zu Ende kodiert"), std::string::npos)
                    << recovered.out;
            } else {
                EXPECT_FALSE(half) << byWrongCode.out << byWrongCode.err;
            }
            const std::string now = get(file);
            EXPECT_TRUE(now == coded || (!half && now == plain));
            EXPECT_FALSE(HasRecord(dir));
            EXPECT_EQ(names(), (std::set<std::string>{"code.txt", "falsch.txt", "gross.bin"}));
        }
    // Kills fell between zones and inside them, not only before the first or after the last.
    EXPECT_GE(needsCode, 6);
}

// The room a large file needs is its record: coded in place, and back, on a file system with
// far less free than a copy, which also holds the home, cache and temporary folders.
TEST_F(HotZone, ALargeFileIsCodedWhereThereIsNoRoomForACopy) {
    const std::string mount = path("klein");
    const tolvaran::test::SmallDisk disk(mount, "80m");
    if (!disk.whyNot().empty())
        GTEST_SKIP() << disk.whyNot();
    fs::create_directories(mount + "/home/.cache");
    fs::create_directories(mount + "/tmp");
    const std::string file = mount + "/home/gross.bin";
    const std::string plain = randomBytes(kLarge, 22);
    put(file, plain);
    const std::string code = codeFile("Kode");
    const auto onTheSmallDisk = [&] {
        ::setenv("HOME", (mount + "/home").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (mount + "/home/.cache").c_str(), 1);
        ::setenv("TMPDIR", (mount + "/tmp").c_str(), 1);
    };
    Result r =
        run({"encrypt", "-d", "3", "--code-file", code, "--in-place", file}, "", onTheSmallDisk);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(get(file) == ByEngine(true, dir, plain, 3, "Kode"));
    EXPECT_FALSE(HasRecord(mount + "/home"));
    // The code from a descriptor, as scripts give it.
    r = run({"decrypt", "-d", "3", "--code-fd", "3", "--in-place", file}, "", [&] {
        onTheSmallDisk();
        ::dup2(::open(code.c_str(), O_RDONLY), 3);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(get(file) == plain);
}

// A batch codes its large files first: a kill among the smaller files after them leaves the
// large one noted as coded, so that a second run in the same direction is refused.
TEST_F(HotZone, AKilledBatchNotesItsLargeFileAsCoded) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string large = path("gross.bin"), small = path("klein.txt");
    const std::string plain = randomBytes(kLarge, 23);
    put(large, plain);
    put(small, "Sehr geehrte Damen und Herren\n");
    const std::string code = codeFile("Kode");
    // The first unlinkat removes the hot zone's record, the second the small file's journal.
    const int status = WaitFor(
        StartTraced({"-f", "-o", path("strace.log"), "-e", "trace=unlinkat", "-e",
                     "inject=unlinkat:signal=KILL:when=2"},
                    {"encrypt", "--code-file", code, "--in-place", large, small}, path("err.txt")));
    ASSERT_TRUE(WIFSIGNALED(status)) << status << get(path("err.txt"));
    ASSERT_TRUE(get(large) == ByEngine(true, dir, plain, 1, "Kode"));

    const Result refused = run({"encrypt", "--code-file", code, "--in-place", large});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(
        refused.err.find("„" + large + "“ wurde bei einem unterbrochenen Lauf schon ganz kodiert"),
        std::string::npos)
        << refused.err;
}

// Codes `file` in place through zones of 4 KiB with "Kode" at `depth`, ending as a kill would
// after `zones` of them (or, with 0, after the record was made and before its first step): its
// record is left.
void codeZonesThenStop(const std::string& file, std::size_t zones, std::uint64_t depth = 1) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        const tolvaran::PassCoder coder("Kode", tolvaran::Direction::Encode, depth);
        std::size_t zone = 0;
        tolvaran::CodeThroughHotZone(
            fd, file, tolvaran::Direction::Encode,
            [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                if (zone++ == zones)
                    ::_exit(0);
                tolvaran::ReadAllAt(fd, out.data(), out.size(), static_cast<off_t>(offset));
                coder.apply(out, offset);
            },
            {}, tolvaran::ZoneLayout{4096, 1024});
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Codes `file` in place with `code` through zones of 32 KiB, ending as a kill would once its
// first `done` bytes are written and flushed: the record of that zone is left.
void codeUntil(const std::string& file, const std::string& code, std::uint64_t done) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        const tolvaran::PassCoder coder(code, tolvaran::Direction::Encode, 1);
        tolvaran::CodeThroughHotZone(
            fd, file, tolvaran::Direction::Encode,
            [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                tolvaran::ReadAllAt(fd, out.data(), out.size(), static_cast<off_t>(offset));
                coder.apply(out, offset);
            },
            [&](std::uint64_t coded) {
                if (coded == done)
                    ::_exit(0);
            },
            tolvaran::ZoneLayout{32768, 0});
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::string Coded(std::string text, const std::string& code) {
    tolvaran::PassCoder(code, tolvaran::Direction::Encode, 1)
        .apply(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()), 0);
    return text;
}

// A file of three zones and a short tail, a code of 12 characters: one wrong in its last
// character is refused wherever the run stopped (after each zone, or with its record written
// and none of its zone), the last zone among them, and changes nothing; the right one finishes
// the file. A damaged sector under the right code is named; the rest is coded.
TEST_F(HotZone, RecoverRefusesANearMissCodeEverywhereAndNamesDamage) {
    constexpr std::uint64_t kZone = 32768;
    const std::string plain = randomBytes(3 * kZone + 517, 24);
    const std::string right = "Kodewort1234", nearMiss = "Kodewort1235";
    const std::string rightFile = codeFile(right), wrongFile = path("falsch.txt");
    put(wrongFile, nearMiss + "\n");
    const std::string expected = Coded(plain, right);
    const std::string file = path("gross.bin");
    for (std::uint64_t zone = 0; zone < 4; ++zone)
        for (const bool written : {true, false}) {
            SCOPED_TRACE("zone " + std::to_string(zone) + (written ? " written" : " not yet"));
            put(file, plain);
            const std::uint64_t from = zone * kZone, to = std::min(from + kZone, plain.size());
            codeUntil(file, right, to);
            if (!written) {
                std::string now = get(file);
                now.replace(from, to - from, plain, from, to - from);
                put(file, now);
            }
            ASSERT_TRUE(HasRecord(dir));
            const std::string interrupted = get(file);
            if (zone < 3 || !written) {
                const Result refused = run({"recover", "-d", "1", "--code-file", wrongFile, file});
                EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
                EXPECT_NE(refused.err.find(kWrongCode), std::string::npos) << refused.err;
                EXPECT_TRUE(get(file) == interrupted);
                EXPECT_TRUE(HasRecord(dir));
            }
            const Result finished = run({"recover", "-d", "1", "--code-file", rightFile, file});
            EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
            EXPECT_TRUE(get(file) == expected);
            EXPECT_FALSE(HasRecord(dir));
        }

    put(file, plain);
    codeUntil(file, right, 2 * kZone);
    std::string now = get(file);
    now.replace(kZone, kZone, plain, kZone, kZone); // zone 1 not yet written...
    now.replace(kZone + 1024, 512, 512, '\0');      // ...and one of its sectors garbled
    put(file, now);
    const Result damaged = run({"recover", "-d", "1", "--code-file", rightFile, file});
    EXPECT_EQ(damaged.status, 1) << damaged.out << damaged.err;
    EXPECT_NE(damaged.err.find("1 Sektor (Bytes 33792 bis 34303) ist weder Klartext noch kodiert"),
              std::string::npos)
        << damaged.err;
    EXPECT_EQ(damaged.err.find("passen nicht"), std::string::npos) << damaged.err;
    std::string wanted = expected;
    wanted.replace(kZone + 1024, 512, 512, '\0');
    EXPECT_TRUE(get(file) == wanted);
    EXPECT_FALSE(HasRecord(dir));
}

std::map<std::string, std::string> contents(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> all;
    for (const std::string& folder : folders)
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file())
                all[e.path().string()] =
                    std::string(std::istreambuf_iterator<char>(
                                    std::ifstream(e.path(), std::ios::binary).rdbuf()),
                                {});
    return all;
}

std::string lineWith(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos)
        return {};
    const std::size_t start = text.rfind('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       text.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
}

// Without arguments, recover lists the records that interrupted large-file runs left, beside a
// file and in the temporary folder, as it lists journals: names masked, and for each what the
// user can do. It writes nothing, and a record it may not trust is named, never read.
TEST_F(HotZone, RecoverListsTheRecordsOfInterruptedRunsAndWritesNothing) {
    using tolvaran::TerminalSafeName;
    const std::string tmp = path("tmp");
    fs::create_directory(tmp);
    const std::string half = path("a\x1b[2Jb.bin"), far = path("fern.bin"),
                      idle = path("ruhig.bin"), busy = path("belegt.bin"), gone = path("fort.bin");
    for (const std::string& file : {half, far, idle, busy, gone})
        put(file, randomBytes(20000, 31));
    codeZonesThenStop(half, 2);
    codeZonesThenStop(far, 1);
    codeZonesThenStop(idle, 0);
    codeZonesThenStop(busy, 1);
    codeZonesThenStop(gone, 1);
    fs::remove(gone);
    // A record in the temporary folder, under the exact name it has there.
    struct stat st {};
    ASSERT_EQ(::stat(far.c_str(), &st), 0);
    const std::string farRecord =
        tmp + "/" +
        tolvaran::NameElsewhere(st.st_dev, st.st_ino, "fern.bin", tolvaran::kZoneSuffix);
    fs::rename(path(".fern.bin.tolvaran-zone"), farRecord);
    const std::string foreign = path(".fremd.bin.tolvaran-zone");
    put(foreign, "Fremdes");
    ::chmod(foreign.c_str(), 0644);
    // Another run at work on one record holds its lock.
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const tolvaran::TrustedOpen held =
        tolvaran::OpenTrustedFile(folder, ".belegt.bin.tolvaran-zone", busy);
    ::close(folder);
    ASSERT_EQ(held.state, tolvaran::TrustedOpen::State::Trusted);

    const auto before = contents({dir.string(), tmp});
    const Result listed = run({"recover"}, "", [&] {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(121);
    });
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::string& out = listed.out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find("Keine Journale gefunden"), std::string::npos) << out;
    const auto masked = [](const std::string& file) { return "„" + TerminalSafeName(file) + "“"; };
    EXPECT_NE(
        lineWith(out, "(verschlüsseln) für " + masked(half))
            .find("die Datei ist nur zum Teil kodiert. Zu Ende führen: tolvaran-cli recover " +
                  tolvaran::ShellWord(half) + " (fragt nach Code und Schlüssel-Tiefe)"),
        std::string::npos)
        << out;
    EXPECT_EQ(lineWith(out, "[2Jb.bin.tolvaran-zone'“: ").find("„'"), 0u) << out;
    EXPECT_NE(lineWith(out, masked(farRecord)).find("für " + masked(far) + "; die Datei ist nur"),
              std::string::npos)
        << out;
    const std::string idleLine = lineWith(out, ".ruhig.bin.tolvaran-zone");
    EXPECT_NE(idleLine.find("ruhig.bin“; Zu Ende führen: tolvaran-cli recover"), std::string::npos)
        << out;
    EXPECT_EQ(idleLine.find("fragt nach Code"), std::string::npos) << idleLine;
    EXPECT_NE(lineWith(out, ".belegt.bin.tolvaran-zone").find("in Gebrauch"), std::string::npos)
        << out;
    EXPECT_NE(lineWith(out, ".fremd.bin.tolvaran-zone").find("wird nicht verwendet (auch andere"),
              std::string::npos)
        << out;
    EXPECT_NE(lineWith(out, ".fort.bin.tolvaran-zone")
                  .find("für " + masked(gone) + "; diese Datei wurde nicht gefunden"),
              std::string::npos)
        << out;
    EXPECT_EQ(contents({dir.string(), tmp}), before);

    // Finished with its code, the masked file's messages stay masked too.
    const std::string code = codeFile("Kode");
    const Result finished = run({"recover", "-d", "1", "--code-file", code, half});
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ((finished.out + finished.err).find('\x1b'), std::string::npos)
        << finished.out << finished.err;
    EXPECT_NE(finished.out.find("zu Ende kodiert; die Aufzeichnung " +
                                masked(path(".a\x1b[2Jb.bin.tolvaran-zone")) + " wurde entfernt"),
              std::string::npos)
        << finished.out;
}

// Ctrl+C at recover's code prompt, where a run's clean-up has the signal: the terminal gets
// its echo back and the prompt line is ended before the farewell; the file stays as it was.
TEST_F(HotZone, CtrlCAtRecoversCodePromptEndsThePromptLine) {
    const std::string file = path("halb.bin");
    put(file, randomBytes(20000, 32));
    codeZonesThenStop(file, 2);
    const std::string half = get(file);
    Terminal t({"recover", file});
    ASSERT_TRUE(t.waitFor("Code: "));
    t.type("\x03");
    bool echo = false;
    EXPECT_EQ(t.finish(echo), 130) << t.seen();
    EXPECT_TRUE(echo);
    EXPECT_NE(t.seen().find("Code: \r\ntolvaran-cli: abgebrochen."), std::string::npos) << t.seen();
    EXPECT_TRUE(get(file) == half);
}

// A file of 20000 bytes whose in-place run with "Kode" at `depth` stopped after two zones.
class HotZoneStopped : public CliTest {
  protected:
    void stopAfterTwoZones(std::uint32_t seed, std::uint64_t depth) {
        file = path("gross.bin");
        plain = randomBytes(20000, seed);
        put(file, plain);
        codeZonesThenStop(file, 2, depth);
        half = get(file);
    }
    std::string file, plain, half;
};

// The command in a line of advice, "… tolvaran-cli recover WORD (fragt nach Code und
// Schlüssel-Tiefe)…", as the user would copy it: the arguments after the program's name.
std::vector<std::string> adviceIn(const std::string& text) {
    const std::string lead = "tolvaran-cli recover ";
    const std::size_t at = text.find(lead);
    if (at == std::string::npos)
        return {};
    const std::size_t word = at + lead.size();
    const std::size_t end = text.find_first_of(" \r\n", word);
    return {"recover", text.substr(word, end - word)};
}

// The advice that a refused run prints is followed as printed: recover asks for the code and
// then for the depth on the terminal (a line that is no depth is asked again); a depth that
// does not fit changes nothing, the run's own finishes the file.
TEST_F(HotZoneStopped, TheAdviceForAnInterruptedRunWorksAsPrinted) {
    stopAfterTwoZones(41, 3);
    const Result refused = run({"encrypt", "--code-file", codeFile("Kode"), "--in-place", file});
    ASSERT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(
        refused.err.find("tolvaran-cli recover " + file + " (fragt nach Code und Schlüssel-Tiefe)"),
        std::string::npos)
        << refused.err;
    const std::vector<std::string> advice = adviceIn(refused.err);
    ASSERT_EQ(advice, (std::vector<std::string>{"recover", file})) << refused.err;

    bool echo = false;
    {
        Terminal wrongDepth(advice);
        ASSERT_TRUE(wrongDepth.answer("Code: ", "Kode\n"));
        ASSERT_TRUE(wrongDepth.answer("Schlüssel-Tiefe: ", "drei\n"));
        ASSERT_TRUE(wrongDepth.waitFor("Die Schlüssel-Tiefe ist eine Zahl von 1 bis 2147483647. "
                                       "Noch einmal (Versuch 2 von 3):"));
        ASSERT_TRUE(wrongDepth.answer("Schlüssel-Tiefe: ", "1\n"));
        EXPECT_EQ(wrongDepth.finish(echo), 1) << wrongDepth.seen();
        EXPECT_NE(wrongDepth.seen().find(kWrongCode), std::string::npos) << wrongDepth.seen();
        EXPECT_EQ(wrongDepth.seen().find("drei"), std::string::npos) << "the depth was echoed";
        EXPECT_TRUE(get(file) == half);
    }
    Terminal followed(advice);
    ASSERT_TRUE(followed.answer("Code: ", "Kode\n"));
    ASSERT_TRUE(followed.answer("Schlüssel-Tiefe: ", "3\n"));
    EXPECT_EQ(followed.finish(echo), 0) << followed.seen();
    EXPECT_TRUE(echo);
    EXPECT_NE(followed.seen().find("zu Ende kodiert"), std::string::npos) << followed.seen();
    EXPECT_TRUE(get(file) == ByEngine(true, dir, plain, 3, "Kode"));
    EXPECT_FALSE(HasRecord(dir));
}

// Without a terminal and without -d, recover refuses and names -d, taking no depth by itself;
// it says that it checks before the check, and what it did only once it is done.
TEST_F(HotZoneStopped, RecoverWithoutATerminalNeedsTheDepthAndTellsWhatItDidAfterwards) {
    stopAfterTwoZones(42, 3);
    const std::string code = codeFile("Kode");
    const auto noTerminal = [] { ::setsid(); };
    const char* const checks = "Code und Schlüssel-Tiefe des Laufs werden geprüft, bevor etwas "
                               "geschrieben wird.";
    for (const auto& args : {std::vector<std::string>{"recover", "--code-file", code, file},
                             std::vector<std::string>{"recover", "--code-fd", "0", file}}) {
        SCOPED_TRACE(args[1]);
        const Result refused = run(args, "Kode\n", noTerminal);
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find("tolvaran-cli: Kein Terminal für die Eingabe der "
                                   "Schlüssel-Tiefe: die Schlüssel-Tiefe des unterbrochenen "
                                   "Laufs mit -d TIEFE angeben."),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.err.find("zu Ende"), std::string::npos) << refused.err;
        EXPECT_TRUE(get(file) == half);
        EXPECT_TRUE(HasRecord(dir));
    }
    const Result wrong = run({"recover", "-d", "1", "--code-file", code, file}, "", noTerminal);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(checks), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find(kWrongCode), std::string::npos) << wrong.err;
    EXPECT_EQ((wrong.out + wrong.err).find("zu Ende"), std::string::npos) << wrong.err;
    EXPECT_TRUE(get(file) == half);

    const Result done = run({"recover", "-d", "3", "--code-file", code, file}, "", noTerminal);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.err.find(checks), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find("zu Ende"), std::string::npos) << done.err;
    EXPECT_NE(done.out.find("„" + file + "“: zu Ende kodiert"), std::string::npos) << done.out;
    EXPECT_TRUE(get(file) == ByEngine(true, dir, plain, 3, "Kode"));
}

// A file that another program holds with a lock of its own: recover names the file, says that
// it stayed as it was and what to do, and finishes it once the lock is gone.
TEST_F(HotZoneStopped, RecoverUnderAnotherProgramsLockSaysWhichFileAndWhatToDo) {
    stopAfterTwoZones(43, 1);
    const std::string code = codeFile("Kode");
    {
        const tolvaran::Fd held = LockAsAnotherProgram(file);
        ASSERT_GE(held.get(), 0);
        const Result refused = run({"recover", "-d", "1", "--code-file", code, file});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(HeldByAnotherProgramLine(file)), std::string::npos)
            << refused.err;
        EXPECT_TRUE(get(file) == half);
        EXPECT_TRUE(HasRecord(dir));
    }
    const Result done = run({"recover", "-d", "1", "--code-file", code, file});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_TRUE(get(file) == ByEngine(true, dir, plain, 1, "Kode"));
}

// Ctrl+C in a large file's run on a terminal: what the run leaves to say stands on a line of
// its own after the progress line, under the program's name; its advice, followed as printed,
// finishes the file.
TEST_F(HotZone, AnInterruptedRunSaysSoOnALineOfItsOwnWithAdviceThatWorks) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string file = path("gross.bin");
    const std::string plain = randomBytes(kLarge, 44);
    put(file, plain);
    const std::string code = codeFile("Kode");
    // Ctrl+C as the zones' writes are under way: each thread's fifth write gets it.
    TerminalSetup setup;
    setup.traced = {"-f",
                    "-o",
                    path("strace.log"),
                    "-e",
                    "trace=pwrite64",
                    "-e",
                    "inject=pwrite64:signal=INT:when=5"};
    Terminal coding({"encrypt", "-d", "2", "--code-file", code, "--in-place", file}, setup);
    bool echo = false;
    coding.finish(echo);
    fs::remove(path("strace.log"));
    const std::string& seen = coding.seen();
    const std::string notice = "tolvaran-cli: Abgebrochen: „" + file +
                               "“ ist nur zum Teil kodiert. Zu Ende führen: tolvaran-cli recover " +
                               file + " (fragt nach Code und Schlüssel-Tiefe).";
    const std::size_t at = seen.find(notice);
    ASSERT_NE(at, std::string::npos) << seen;
    EXPECT_EQ(seen[at - 1], '\n') << seen;
    const std::size_t lineBefore = seen.rfind('\n', at - 2) + 1;
    EXPECT_NE(seen.substr(lineBefore, at - lineBefore).find(" von "), std::string::npos)
        << "no progress line before it: " << seen;
    EXPECT_NE(seen.find("\ntolvaran-cli: abgebrochen.", at), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\n\r\n", at), std::string::npos) << "an empty line: " << seen;
    ASSERT_TRUE(HasRecord(dir));

    Terminal followed(adviceIn(seen.substr(at)));
    ASSERT_TRUE(followed.answer("Code: ", "Kode\n"));
    ASSERT_TRUE(followed.answer("Schlüssel-Tiefe: ", "2\n"));
    EXPECT_EQ(followed.finish(echo), 0) << followed.seen();
    EXPECT_TRUE(get(file) == ByEngine(true, dir, plain, 2, "Kode"));
    EXPECT_FALSE(HasRecord(dir));
}

} // namespace
} // namespace clitest
