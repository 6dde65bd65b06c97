// The companion's --in-place: the same file object for every name of it, owner and group kept
// when another user codes it, a failure at any system call leaves the old content or the whole
// result, and a signal ends the program by that signal after the clean-up.
#include "CliFixture.h"
#include "Traced.h"

#include "engine/Coding.h"
#include "tests/support/OtherUser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace clitest {
namespace {

using InPlace = CliTest;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Where a message says a whole result lies: „/path“, or „/path“ ab Byte X (N Bytes).
struct Kept {
    std::string journal;
    std::size_t offset = 0;
    std::size_t length = std::string::npos;
    // The coded content, without the records and footer that end a complete journal.
    std::string content() const {
        std::ifstream in(journal, std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(in), {}};
        std::size_t end = all.size();
        if (all.size() >= 32 && all.compare(all.size() - 8, 8, "TOLVJRNL") == 0) {
            end = 0;
            for (std::size_t i = 8; i-- > 0;)
                end = end << 8 | static_cast<unsigned char>(all[all.size() - 32 + i]);
        }
        return all.substr(0, end).substr(offset, length);
    }
};
std::vector<Kept> KeptIn(const std::string& text) {
    std::vector<Kept> out;
    const std::regex quoted("„([^“]+)“( ab Byte ([0-9]+) \\(([0-9]+) Bytes\\))?");
    for (std::sregex_iterator i(text.begin(), text.end(), quoted), end; i != end; ++i) {
        Kept k{(*i)[1]};
        if ((*i)[2].matched) {
            k.offset = std::stoul((*i)[3]);
            k.length = std::stoul((*i)[4]);
        }
        out.push_back(k);
    }
    return out;
}

TEST_F(InPlace, EveryNameOfTheFileSeesTheCodedBytesAndNothingElseChanges) {
    const std::string code = codeFile("Kode");
    const std::string plainA = randomBytes(3 * (1 << 20) + 7, 1), plainB = "GEHEIMER KLARTEXT\n";
    put(path("a"), plainA);
    put(path("b"), plainB);
    ASSERT_EQ(::link(path("a").c_str(), path("a-link").c_str()), 0);
    ASSERT_EQ(::link(path("b").c_str(), path("b-link").c_str()), 0);
    ASSERT_EQ(::chmod(path("b").c_str(), 0604), 0);
    const bool xattr = ::setxattr(path("b").c_str(), "user.notiz", "x", 1, 0) == 0;
    const bool acl =
        std::system(("setfacl -m u:1234:rw " + path("b") + " 2>/dev/null").c_str()) == 0;
    char acls[256];
    const ssize_t aclSize =
        ::getxattr(path("b").c_str(), "system.posix_acl_access", acls, sizeof acls);
    const struct stat before = StatOf(path("b"));

    // One file alone (it flushes itself), then two in one batch.
    Result r = run({"encrypt", "-d", "3", "--code-file", code, "--in-place", path("b")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get(path("b-link")), ByEngine(true, dir, plainB, 3, "Kode"));
    r = run({"decrypt", "-d", "3", "--code-file", code, "--in-place", path("a"), path("b")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get(path("b-link")), plainB);
    EXPECT_TRUE(get(path("a-link")) == ByEngine(false, dir, plainA, 3, "Kode"));

    const struct stat after = StatOf(path("b"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, 2u);
    if (xattr) {
        char value[8];
        EXPECT_EQ(::getxattr(path("b").c_str(), "user.notiz", value, sizeof value), 1);
    }
    if (acl && aclSize > 0) {
        char now[256];
        const ssize_t n = ::getxattr(path("b").c_str(), "system.posix_acl_access", now, sizeof now);
        EXPECT_EQ(std::string(now, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                  std::string(acls, static_cast<std::size_t>(aclSize)));
    } else {
        std::cout
            << "Hinweis: ACLs nicht geprüft (setfacl fehlt oder das Dateisystem kann es nicht)\n";
    }
    EXPECT_EQ(names(), (std::set<std::string>{"a", "a-link", "b", "b-link", "code.txt"}))
        << "a journal is left";
}

// A new target gets the source's permission bits less the umask, as cp gives a copy: a
// decrypted secret stays as private as the coded file was. An existing target keeps its own.
TEST_F(InPlace, ANewTargetGetsTheSourcesModeAnExistingOneKeepsItsOwn) {
    const std::string code = codeFile("Kode");
    put(path("geheim"), "Klartext");
    ASSERT_EQ(::chmod(path("geheim").c_str(), 0600), 0);
    put(path("alt"), "alt");
    ASSERT_EQ(::chmod(path("alt").c_str(), 0604), 0);
    const auto umask027 = [] { ::umask(027); };
    ASSERT_EQ(
        run({"encrypt", "--code-file", code, path("geheim"), path("neu")}, "", umask027).status, 0);
    ASSERT_EQ(
        run({"encrypt", "--code-file", code, path("geheim"), path("alt")}, "", umask027).status, 0);
    EXPECT_EQ(StatOf(path("neu")).st_mode & 07777, 0600u); // not 0666 less the umask
    EXPECT_EQ(StatOf(path("alt")).st_mode & 07777, 0604u);
}

// Another user (1234, member of group 5678) codes a file 0:5678 mode 0660 that lies in a folder
// they may not write: the journal goes elsewhere, the file keeps owner, group and mode.
TEST_F(InPlace, AnotherUserCodesAFileInAFolderTheyMayNotWrite) {
    const tolvaran::test::LentProgram cli(TOLVARAN_CLI);
    if (!cli.whyNot().empty())
        GTEST_SKIP() << cli.whyNot();
    fs::create_directory(path("ordner"));
    const std::string file = path("ordner/geteilt"), plain = "GEHEIMER KLARTEXT\n";
    put(file, plain);
    ASSERT_EQ(::chown(file.c_str(), 0, 5678), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string code = codeFile("Kode");
    ASSERT_EQ(::chmod(code.c_str(), 0644), 0);

    EXPECT_EQ(cli.run({1234, 1234, {5678}}, {"encrypt", "--code-file", code, "--in-place", file},
                      path("err.txt")),
              0)
        << get(path("err.txt"));
    const struct stat st = StatOf(file);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(get(file), ByEngine(true, dir, plain, 1, "Kode"));
    EXPECT_EQ(names(), (std::set<std::string>{"code.txt", "err.txt", "ordner"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(path("ordner")), {}), 1);
}

// Set-user-ID and set-group-ID bits and file capabilities, which the kernel clears on a write,
// come back after the overwrite where the user may set them (root: all; the owner: the bits);
// where not, the file's line says so.
TEST_F(InPlace, SetIdBitsAndCapabilitiesComeBackOrTheFileSaysSo) {
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0 ||
        std::system("command -v setcap >/dev/null") != 0)
        GTEST_SKIP() << "nur als root mit setpriv und setcap möglich";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string code = codeFile("Kode");
    ASSERT_EQ(::chmod(code.c_str(), 0644), 0);
    // Another user cannot enter a clone under /root: the program goes beside the files.
    const std::string cli = path("tolvaran-cli");
    fs::copy_file(TOLVARAN_CLI, cli);
    // A small file through its journal, a large one through the hot zone.
    for (const std::size_t length : {std::size_t{5000}, (std::size_t{64} << 20) + 5000}) {
        const std::string plain = randomBytes(length, 9);
        const struct {
            const char* who;
            uid_t uid;
            bool capabilityBack;
        } cases[] = {{"root", 0, true}, {"owner", 1234, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.who) + " " + std::to_string(length));
            const std::string file = path("prog-" + std::to_string(length) + "-" + c.who);
            put(file, plain);
            ASSERT_EQ(::chown(file.c_str(), c.uid, c.uid), 0);
            ASSERT_EQ(::chmod(file.c_str(), 06755), 0);
            ASSERT_EQ(std::system(("setcap cap_net_raw+ep " + file).c_str()), 0);
            char before[256];
            const ssize_t size =
                ::getxattr(file.c_str(), "security.capability", before, sizeof before);
            ASSERT_GT(size, 0);
            const std::string as =
                c.uid == 0 ? "" : "setpriv --reuid=1234 --regid=1234 --clear-groups ";
            const std::string err = path("err.txt");
            const int status = std::system(
                (as + cli + " encrypt --code-file " + code + " --in-place " + file + " 2>" + err)
                    .c_str());
            EXPECT_EQ(get(file), ByEngine(true, dir, plain, 1, "Kode"));
            EXPECT_EQ(StatOf(file).st_mode & 07777, 06755u);
            char after[256];
            const ssize_t now =
                ::getxattr(file.c_str(), "security.capability", after, sizeof after);
            if (c.capabilityBack) {
                EXPECT_EQ(status, 0) << get(err);
                EXPECT_EQ(std::string(after, static_cast<std::size_t>(std::max<ssize_t>(now, 0))),
                          std::string(before, static_cast<std::size_t>(size)));
            } else {
                EXPECT_EQ(now, -1);
                EXPECT_EQ(get(err), "tolvaran-cli: „" + file +
                                        "“: kodiert, aber die Fähigkeiten (security.capability) "
                                        "durften nicht wiederhergestellt werden.\n");
            }
            fs::remove(err);
            fs::remove(file);
        }
    }
}

// A failing system call at every step of one file and of a batch of two: each file ends with
// its old content or its coded content, or the message names a journal that holds the whole
// coded content; nothing else is left, and the exit status says whether all were coded.
TEST_F(InPlace, AFailureAtAnyStepLeavesTheOldContentOrTheWholeResult) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    const std::string plain[] = {randomBytes(2 * (1 << 20) + 3, 5), randomBytes(1000, 6)};
    const std::string coded[] = {ByEngine(true, dir, plain[0], 1, "Kode"),
                                 ByEngine(true, dir, plain[1], 1, "Kode")};
    const struct {
        const char* call;
        const char* error;
    } faults[] = {{"pwrite64", "ENOSPC"},
                  {"pread64", "EIO"},
                  {"fsync", "EIO"},
                  {"syncfs", "EIO"},
                  {"fdatasync", "EIO"}};
    const std::string fileNames[] = {"f0", "f1"};
    int injected = 0;
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        for (const auto& fault : faults) {
            for (int when = 1; when < 40; ++when) {
                SCOPED_TRACE(std::to_string(count) + " files, " + fault.call + " " + fault.error +
                             " at call " + std::to_string(when));
                std::vector<std::string> args{"encrypt", "--code-file", code, "--in-place"};
                for (std::size_t i = 0; i < count; ++i) {
                    const std::string file = path(fileNames[i]);
                    put(file, plain[i]);
                    args.push_back(file);
                }
                const std::string log = path("strace.log"), err = path("err.txt");
                const int status = WaitFor(
                    StartTraced({"-f", "-o", log, "-e", std::string("trace=") + fault.call, "-e",
                                 std::string("inject=") + fault.call + ":error=" + fault.error +
                                     ":when=" + std::to_string(when)},
                                args, err));
                const bool hit = get(log).find("(INJECTED)") != std::string::npos;
                const std::string message = get(err);
                fs::remove(log);
                fs::remove(err);
                if (!hit)
                    break; // fewer calls than `when`: every step has been tried
                ASSERT_TRUE(WIFEXITED(status)) << status;
                if (WEXITSTATUS(status) == 127) {
                    // The failure met the loader, before the program ran.
                    EXPECT_NE(message.find("shared libraries"), std::string::npos) << message;
                    for (std::size_t i = 0; i < count; ++i)
                        EXPECT_TRUE(get(path(fileNames[i])) == plain[i]);
                    continue;
                }
                ++injected;
                // A file the message does not name is coded; one it names holds its old
                // content, or a journal that the message names holds the whole result.
                bool anyNamed = false;
                const std::vector<Kept> kept = KeptIn(message);
                for (std::size_t i = 0; i < count; ++i) {
                    const std::string file = path(fileNames[i]);
                    const std::string now = get(file);
                    const bool named = message.find("„" + file + "“:") != std::string::npos;
                    anyNamed = anyNamed || named;
                    if (!named) {
                        EXPECT_TRUE(now == coded[i]) << message;
                        continue;
                    }
                    // Coded, only its emptied journal could not be removed, or it stays for
                    // recover because the batch's list could not note the file: said so.
                    if (now == plain[i] ||
                        (now == coded[i] &&
                         (message.find("nicht entfernen") != std::string::npos ||
                          message.find("ließ sich nicht schreiben; das Journal") !=
                              std::string::npos)))
                        continue;
                    bool found = false;
                    for (const auto& k : kept)
                        found = found || k.content() == coded[i];
                    EXPECT_TRUE(found) << message;
                }
                EXPECT_EQ(WEXITSTATUS(status), anyNamed ? 1 : 0) << message;
                for (const auto& k : kept)
                    fs::remove(k.journal);
                std::set<std::string> left = names();
                for (std::size_t i = 0; i < count; ++i)
                    left.erase(fileNames[i]);
                EXPECT_EQ(left, std::set<std::string>{"code.txt"}) << message;
            }
        }
    }
    EXPECT_GT(injected, 20);
}

template <class Condition> bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// SIGINT, SIGTERM and SIGHUP while the journal is written and while the file is overwritten
// (strace holds the companion at one write long enough to see where it is): the companion
// dies by the signal; before the overwrite the file is as it was and no journal is left, during
// it the journal holds the whole result and the message says where.
TEST_F(InPlace, ASignalWhileItWorksEndsTheCompanionByThatSignal) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    const std::string plain = randomBytes(2 * (1 << 20) + 3, 7);
    const std::string coded = ByEngine(true, dir, plain, 1, "Kode");
    const std::string file = path("datei");
    const struct {
        int signal;
        bool overwriting;
    } cases[] = {{SIGINT, false}, {SIGTERM, true}, {SIGHUP, true}};
    for (const auto& c : cases) {
        // Named, not bound: a lambda below uses it (clang 14 captures no structured binding).
        const int signal = c.signal;
        const bool overwriting = c.overwriting;
        {
            SCOPED_TRACE(std::to_string(signal) + (overwriting ? " overwriting" : " journal"));
            put(file, plain);
            const std::string err = path("err.txt"), log = path("strace.log");
            // Journal writes are calls 1 to 5 (its header, the content, then the records), the
            // overwrite's 6 to 8.
            const pid_t strace =
                StartTraced({"-f", "-o", log, "-e", "trace=pwrite64", "-e",
                             std::string("inject=pwrite64:delay_enter=3000000:when=") +
                                 (overwriting ? "7" : "3")},
                            {"encrypt", "--code-file", code, "--in-place", file}, err);
            // The journal has no name while it is written: found among the companion's files.
            const auto journalSize = [&]() -> std::uintmax_t {
                std::error_code ec;
                const fs::path fds = "/proc/" + std::to_string(Tracee(strace)) + "/fd";
                for (const auto& e : fs::directory_iterator(fds, ec))
                    if (fs::read_symlink(e.path(), ec).string().rfind(dir.string() + "/#", 0) == 0)
                        return fs::file_size(e.path(), ec);
                return 0;
            };
            ASSERT_TRUE(WaitUntil([&] {
                if (overwriting)
                    return get(file).substr(0, 16) == coded.substr(0, 16);
                return journalSize() >= (1u << 20) &&
                       journalSize() != static_cast<std::uintmax_t>(-1);
            }));
            const pid_t companion = Tracee(strace);
            ASSERT_GT(companion, 0);
            ::kill(companion, signal);
            const int status = WaitFor(strace);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_NE(get(log).find(std::string("+++ killed by SIG") + sigabbrev_np(signal)),
                      std::string::npos)
                << get(log);
            const std::string message = get(err);
            EXPECT_NE(message.find("abgebrochen"), std::string::npos) << message;
            // During the overwrite the signal waits until the file is whole and its journal
            // gone; before it, the file stays as it was.
            EXPECT_TRUE(get(file) == (overwriting ? coded : plain));
            fs::remove(err);
            fs::remove(log);
            EXPECT_EQ(names(), (std::set<std::string>{"code.txt", "datei"}));
        }
    }
}

// Interrupted before any coding (waiting for the code), the companion dies by the signal
// too, so that a shell loop over files stops. Started with the signals ignored (nohup, a
// background job of a script), it goes on.
TEST_F(InPlace, Ctrl_CWhileWaitingForTheCodeEndsByTheSignalUnlessIgnored) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "ignored" : "default");
        put(path("datei"), "Klartext");
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (ignored) {
                ::signal(SIGINT, SIG_IGN);
                ::signal(SIGHUP, SIG_IGN);
            }
            ::dup2(pipeFds[0], 0);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ExecCli({"encrypt", "--code-fd", "0", "--in-place", path("datei")});
        }
        ::close(pipeFds[0]);
        const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
        ASSERT_TRUE(WaitUntil([&] { return get(wchan).find("pipe") != std::string::npos; }))
            << get(wchan);
        ::kill(pid, SIGINT);
        if (ignored) {
            ::kill(pid, SIGHUP);
            // Should the program have ended, the write fails instead of ending the test.
            const auto previous = ::signal(SIGPIPE, SIG_IGN);
            EXPECT_EQ(::write(pipeFds[1], "abc\n", 4), 4);
            ::signal(SIGPIPE, previous);
        }
        const int status = WaitFor(pid);
        ::close(pipeFds[1]);
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            put(path("plain"), "Klartext");
            tolvaran::EncodeFile(1, "abc", path("plain"), path("expected"));
            EXPECT_EQ(get(path("datei")), get(path("expected")));
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            EXPECT_EQ(get(path("datei")), "Klartext");
        }
    }
}

// On a real FUSE file system (bindfs), which never hears of a syncfs, every file of a batch is
// flushed by itself.
TEST_F(InPlace, OnAFuseFileSystemEachFileOfABatchIsFlushedByItself) {
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bindfs fehlt (scripts/deps.sh installiert es)";
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    fs::create_directory(path("unten"));
    fs::create_directory(path("fuse"));
    if (std::system(("bindfs " + path("unten") + " " + path("fuse") + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "FUSE lässt sich hier nicht einhängen";
    const struct Unmount {
        std::string at;
        ~Unmount() {
            if (std::system(("fusermount3 -u " + at + " 2>/dev/null || fusermount -u " + at +
                             " 2>/dev/null || umount " + at)
                                .c_str()) != 0)
                ADD_FAILURE() << "cannot unmount " << at;
        }
    } unmount{path("fuse")};
    const std::string code = codeFile("Kode"), plain = "GEHEIMER KLARTEXT\n";
    std::vector<std::string> args{"encrypt", "--code-file", code, "--in-place"};
    for (const char* name : {"a", "b", "c"}) {
        args.push_back(path("fuse/") + name);
        put(args.back(), plain);
    }
    const std::string log = path("strace.log");
    const int status = WaitFor(
        StartTraced({"-f", "-y", "-o", log, "-e", "trace=fsync,syncfs"}, args, path("err.txt")));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << get(path("err.txt"));
    const std::string calls = get(log);
    for (std::size_t i = 4; i < args.size(); ++i) {
        EXPECT_EQ(get(args[i]), ByEngine(true, dir, plain, 1, "Kode")) << args[i];
        std::istringstream lines(calls);
        bool flushed = false;
        for (std::string line; std::getline(lines, line);)
            flushed = flushed || (line.find(" fsync(") != std::string::npos &&
                                  line.find("<" + args[i] + ">)") != std::string::npos);
        EXPECT_TRUE(flushed) << args[i] << "\n" << calls;
    }
    EXPECT_EQ(calls.find("syncfs("), std::string::npos) << calls;
}

} // namespace
} // namespace clitest
