// Interrupted in-place runs: a kill at any step leaves a file that the next run refuses while
// it may be half-coded, and that `recover` turns into the plain original or the whole coded
// content, with no journal left; the room for the journal is checked before anything is
// written; a file that changed after it was read is not overwritten.
#include "CliFixture.h"
#include "Traced.h"
#include "engine/Fd.h"
#include "engine/InPlaceFile.h"
#include "tests/support/SmallDisk.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace clitest {
namespace {

using Recover = CliTest;

const char* const kHalfCoded = "wurde bei einem unterbrochenen Lauf nur zum Teil kodiert";

std::set<std::string> JournalsIn(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".tolvaran-journal") != std::string::npos)
            found.insert(e.path().filename().string());
    return found;
}

// Killed at every call of each step's system call, one file and a batch of two: afterwards
// each file is plain, coded or half-coded with a complete journal; the next run refuses a
// half-coded file without touching it; recover leaves every file plain or coded and no
// journal.
TEST_F(Recover, AKillAtAnyStepIsFinishedOrUndoneByRecover) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    const std::string plain[] = {randomBytes(2 * (1 << 20) + 3, 11), randomBytes(1000, 12)};
    const std::string coded[] = {ByEngine(true, dir, plain[0], 1, "Kode"),
                                 ByEngine(true, dir, plain[1], 1, "Kode")};
    const std::string fileNames[] = {"f0", "f1"};
    // Journal writes, its records, the overwrite; the flushes; the emptying and removal.
    const char* const calls[] = {"pwrite64", "fsync", "syncfs", "ftruncate", "unlinkat"};
    int halfCoded = 0, finished = 0, unfinished = 0, withoutJournal = 0;
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        for (const char* call : calls) {
            for (int when = 1; when < 20; ++when) {
                SCOPED_TRACE(std::to_string(count) + " files, kill at " + call + " call " +
                             std::to_string(when));
                std::vector<std::string> files;
                for (std::size_t i = 0; i < count; ++i) {
                    files.push_back(path(fileNames[i]));
                    put(files.back(), plain[i]);
                }
                std::vector<std::string> args{"encrypt", "--code-file", code, "--in-place"};
                args.insert(args.end(), files.begin(), files.end());
                const std::string log = path("strace.log"), err = path("err.txt");
                const int status = WaitFor(StartTraced(
                    {"-f", "-o", log, "-e", std::string("trace=") + call, "-e",
                     std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(when)},
                    args, err));
                fs::remove(log);
                fs::remove(err);
                if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                    break; // fewer calls than `when`: every step has been tried
                }

                bool anyHalf = false;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::string now = get(files[i]);
                    anyHalf = anyHalf || (now != plain[i] && now != coded[i]);
                }
                if (anyHalf) {
                    ++halfCoded;
                    std::vector<std::string> before;
                    for (const auto& f : files)
                        before.push_back(get(f));
                    std::vector<std::string> next{"decrypt", "--code-file", code, "--in-place"};
                    next.insert(next.end(), files.begin(), files.end());
                    const Result refused = run(next);
                    EXPECT_EQ(refused.status, 1) << refused.err;
                    EXPECT_NE(refused.err.find(kHalfCoded), std::string::npos) << refused.err;
                    EXPECT_NE(refused.err.find("Zu Ende führen: tolvaran-cli recover "),
                              std::string::npos)
                        << refused.err;
                    for (std::size_t i = 0; i < count; ++i)
                        EXPECT_TRUE(get(files[i]) == before[i]);
                    // The folder's journals are listed as complete.
                    const Result listed = run({"recover", dir.string()});
                    EXPECT_NE(listed.out.find("vollständig, für"), std::string::npos) << listed.out;
                }
                const bool anyJournal = !JournalsIn(dir).empty();
                std::vector<std::string> again{"recover"};
                again.insert(again.end(), files.begin(), files.end());
                const Result recovered = run(again);
                EXPECT_EQ(recovered.status, 0) << recovered.out << recovered.err;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::string now = get(files[i]);
                    EXPECT_TRUE(now == plain[i] || now == coded[i]) << recovered.out;
                    if (anyHalf) {
                        EXPECT_TRUE(now == coded[i]) << recovered.out;
                    }
                }
                if (anyJournal)
                    (recovered.out.find("zu Ende kodiert") != std::string::npos ? finished
                                                                                : unfinished)++;
                else
                    ++withoutJournal;
                EXPECT_TRUE(JournalsIn(dir).empty()) << recovered.out;
                std::set<std::string> left = names();
                for (std::size_t i = 0; i < count; ++i)
                    left.erase(fileNames[i]);
                EXPECT_EQ(left, std::set<std::string>{"code.txt"});
            }
        }
    }
    // Every stage was met: half-coded files, complete journals, and kills before the journal
    // was whole, which leave none (it has no name until then); no journal is ever found
    // that recover does not finish.
    EXPECT_GT(halfCoded, 1);
    EXPECT_GT(finished, 1);
    EXPECT_GT(withoutJournal, 1);
    EXPECT_EQ(unfinished, 0);
}

// A file system without room for a copy of the file: refused before anything is written,
// saying how much is missing where; with room in the cache folder on another disk, the
// journal goes there instead.
TEST_F(Recover, TheRoomForTheJournalIsCheckedFirst) {
    const std::string mount = path("klein");
    const tolvaran::test::SmallDisk disk(mount, "3m");
    if (!disk.whyNot().empty())
        GTEST_SKIP() << disk.whyNot();
    fs::create_directory(path("cache"));
    const std::string code = codeFile("Kode");
    const std::string plain = randomBytes(2 * (1 << 20), 13);
    const std::string file = mount + "/archiv.bin";
    fs::create_directory(mount + "/cache");
    put(file, plain);
    for (const bool cacheElsewhere : {false, true}) {
        SCOPED_TRACE(cacheElsewhere ? "cache on the disk" : "cache in the same place");
        const std::string cache = cacheElsewhere ? path("cache") : mount + "/cache";
        const Result r = run({"encrypt", "--code-file", code, "--in-place", file}, "", [&] {
            ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            ::setenv("TMPDIR", (mount + "/cache").c_str(), 1);
        });
        if (cacheElsewhere) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(get(file) == ByEngine(true, dir, plain, 1, "Kode"));
            EXPECT_TRUE(fs::is_empty(path("cache/tolvaran")));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("Für das Kodieren an Ort und Stelle fehlen "), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(" MB freier Platz auf „" + mount +
                                 "“ (für eine Kopie der "
                                 "Datei)"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(get(file) == plain);
        }
        EXPECT_TRUE(JournalsIn(mount).empty());
        EXPECT_TRUE(JournalsIn(mount + "/cache").empty());
    }
}

// A line appended while the journal is flushed is not cut away: the file stays as it now is,
// the journal goes, and the message says so.
TEST_F(Recover, AFileThatChangedAfterItWasReadIsNotOverwritten) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    const std::string plain = randomBytes(100000, 14);
    const std::string file = path("log.txt");
    put(file, plain);
    const std::string err = path("err.txt"), log = path("strace.log");
    // The journal is flushed, then named, then its folder flushed: that second fsync waits
    // while the line is appended.
    const pid_t strace = StartTraced(
        {"-f", "-o", log, "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=1500000:when=2"},
        {"encrypt", "--code-file", code, "--in-place", file}, err);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (JournalsIn(dir).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "eine neue Zeile\n";
    }
    const int status = WaitFor(strace);
    const std::string message = get(err);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << message;
    EXPECT_NE(
        message.find(
            "Die Datei hat sich während des Kodierens geändert; sie blieb, wie sie jetzt ist."),
        std::string::npos)
        << message;
    EXPECT_TRUE(get(file) == plain + "eine neue Zeile\n");
    EXPECT_TRUE(JournalsIn(dir).empty());
}

// A signal after the first group of a long batch was coded: the program ends by it and says
// how many files are coded already; they are coded, the others untouched, no journal is left.
TEST_F(Recover, ASignalInALongBatchCountsTheFilesAlreadyCoded) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    const std::string plain = randomBytes(300, 16);
    const std::string coded = ByEngine(true, dir, plain, 1, "Kode");
    std::vector<std::string> args{"encrypt", "--code-file", code, "--in-place"};
    for (int i = 0; i < 250; ++i) {
        std::string name = "f";
        name += std::to_string(1000 + i);
        args.push_back(path(name));
        put(args.back(), plain);
    }
    const std::string err = path("err.txt"), log = path("strace.log");
    // Descriptors for 240 + 64 at most (the hard limit too: the program holds every file from
    // its checks on and raises its own limit as far as it may), so that the batch forms a group
    // of 240 and one of 10. The first group: the journal and then its folder flushed, the files
    // flushed (syncfs), the batch's record made (it, its folder and the cache folder flushed),
    // the journal's name removed and its folder flushed; the seventh flush is the second
    // group's journal.
    const pid_t strace = StartTraced(
        {"-f", "-o", log, "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=3000000:when=7"},
        args, err, 240 + 64);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // strace writes a line when a call returns: six lines, and the seventh call waits.
    const auto flushes = [&] {
        const std::string text = get(log);
        return std::count(text.begin(), text.end(), '\n');
    };
    while (flushes() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(Tracee(strace), SIGTERM);
    const int status = WaitFor(strace);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string message = get(err);
    EXPECT_NE(message.find("Abgebrochen: 240 von 250 Dateien sind schon kodiert, zuletzt „" +
                           args[4 + 239] + "“."),
              std::string::npos)
        << message;
    for (int i = 0; i < 250; ++i)
        EXPECT_TRUE(get(args[4 + static_cast<std::size_t>(i)]) == (i < 240 ? coded : plain)) << i;
    EXPECT_TRUE(JournalsIn(dir).empty());
}

// In a folder where nothing may be removed (chattr +a on ext4), a decryption in place leaves
// no plain text behind: the journal, whose name cannot go, is emptied and flushed once the
// file is whole, and its path is named.
TEST_F(Recover, AJournalThatCannotBeRemovedIsEmptiedAndNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "ein Dateisystem einhängen kann nur root";
    const std::string image = path("ext4.img"), mount = path("platte");
    fs::create_directory(mount);
    fs::resize_file((put(image, ""), image), 32 << 20);
    if (std::system(("mkfs.ext4 -q -F " + image + " >/dev/null 2>&1").c_str()) != 0 ||
        std::system(("mount -o loop " + image + " " + mount + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext4 oder mount -o loop ist hier nicht möglich";
    const std::string folder = mount + "/ordner";
    struct Unmount {
        std::string folder, at;
        ~Unmount() {
            [[maybe_unused]] const int a =
                std::system(("chattr -a " + folder + " 2>/dev/null").c_str());
            ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{folder, mount};
    fs::create_directory(folder);
    const std::string code = codeFile("Kode");
    const std::string plain = "GEHEIMER KLARTEXT\n" + randomBytes(70000, 15);
    const std::string file = folder + "/brief.txt";
    put(file, ByEngine(true, dir, plain, 1, "Kode"));
    if (std::system(("chattr +a " + folder + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +a ist hier nicht möglich";
    const Result r = run({"decrypt", "--code-file", code, "--in-place", file});
    EXPECT_EQ(r.status, 1);
    const std::string journal = folder + "/.brief.txt.tolvaran-journal";
    EXPECT_NE(r.err.find("Das Journal „" + journal + "“ ließ sich nicht entfernen"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(get(file) == plain);
    ASSERT_TRUE(fs::exists(journal));
    EXPECT_EQ(fs::file_size(journal), 0u);
}

// A file that another program holds with a lock of its own: recover names it, says that it
// stayed as it was and what to do, keeps its journal, and finishes it once the lock is gone.
TEST_F(Recover, AFileUnderAnotherProgramsLockIsNamedWithWhatToDo) {
    const std::string file = path("brief.txt");
    const std::string plain = randomBytes(30000, 9);
    std::string coded = plain;
    for (char& c : coded)
        c = static_cast<char>(~c);
    put(file, plain);
    {
        // An overwrite that never finished: the journal stays, complete.
        tolvaran::InPlaceFile run(file);
        run.write(reinterpret_cast<const std::uint8_t*>(coded.data()), coded.size());
        run.completeJournal(tolvaran::Durability::FlushNow);
        run.overwrite({reinterpret_cast<const std::uint8_t*>(coded.data()), coded.size()});
    }
    const std::string half = coded.substr(0, 10000) + plain.substr(10000);
    put(file, half);
    ASSERT_EQ(JournalsIn(dir).size(), 1u);
    {
        const tolvaran::Fd held = LockAsAnotherProgram(file);
        ASSERT_GE(held.get(), 0);
        const Result refused = run({"recover", file});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(HeldByAnotherProgramLine(file)), std::string::npos)
            << refused.err;
        EXPECT_TRUE(get(file) == half);
        EXPECT_EQ(JournalsIn(dir).size(), 1u);
    }
    const Result done = run({"recover", file});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_TRUE(get(file) == coded);
    EXPECT_TRUE(JournalsIn(dir).empty());
}

} // namespace
} // namespace clitest
