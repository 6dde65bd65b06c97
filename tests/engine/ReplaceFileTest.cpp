#include "engine/ReplaceFile.h"
#include "engine/Coding.h"
#include "engine/Errors.h"
#include "engine/Fd.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tolvaran;

namespace {

class ReplaceFileTest : public enginetest::TempFolder {
  protected:
    static void put(const std::string& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string get(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(m_dir))
            result.insert(entry.path().filename().string());
        return result;
    }
    static void replace(const std::string& file, const std::string& content) {
        ReplaceFile out(file);
        out.write(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        out.commit();
    }
    static mode_t modeOf(const std::string& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    // Runs `body` in a child process and returns its exit status: for limits and identities
    // that must not touch the test process itself.
    template <typename Body> static int inChild(Body body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int status = 0;
            try {
                status = body();
            } catch (const EInOutError& e) {
                status = e.code();
            } catch (...) {
                status = 250;
            }
            ::_exit(status);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    }
};

TEST_F(ReplaceFileTest, NewFileTakesTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        const std::string file = path("new" + std::to_string(mask));
        const mode_t old = ::umask(mask);
        replace(file, "abc");
        ::umask(old);
        EXPECT_EQ(get(file), "abc");
        EXPECT_EQ(modeOf(file), 0666 & ~mask) << "umask " << mask;
    }
    EXPECT_EQ(names().size(), 3u) << "a temporary file was left behind";
}

// Both programs: a new target gets the source's permission bits less the umask (as cp gives a
// copy), an existing target keeps its own, and the temporary file is 0600 while it is written.
TEST_F(ReplaceFileTest, ModesOfNewAndExistingTargetsAndOfTheTemporaryFile) {
    const struct {
        mode_t source, mask, existing, expected; // existing 0: no target yet
    } cases[] = {
        {0600, 022, 0, 0600}, {0644, 077, 0, 0600},    {0755, 022, 0, 0755},
        {0666, 002, 0, 0664}, {0600, 022, 0644, 0644}, {0644, 022, 0600, 0600},
    };
    put(path("source"), "geheim");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " umask " + std::to_string(c.mask) + " existing " +
                     std::to_string(c.existing));
        ASSERT_EQ(::chmod(path("source").c_str(), c.source), 0);
        for (const std::string name : {"companion", "window"}) {
            const std::string target = path(name);
            fs::remove(target);
            if (c.existing) {
                put(target, "alt");
                ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
            }
            const mode_t old = ::umask(c.mask);
            if (name == "window") {
                EncodeFile(1, "k", path("source"), target);
            } else {
                ReplaceFile out(target, c.source);
                out.write(reinterpret_cast<const std::uint8_t*>("x"), 1);
                // The file being written, named or not, as this process holds it.
                int held = 0;
                for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
                    std::error_code ec;
                    const std::string to = fs::read_symlink(fd.path(), ec).string();
                    if (to.rfind(m_dir + "/", 0) == 0 && to != target && to != path("source")) {
                        EXPECT_EQ(modeOf(fd.path().string()), 0600u) << "temporary file " << to;
                        ++held;
                    }
                }
                EXPECT_EQ(held, 1);
                out.commit();
            }
            ::umask(old);
            EXPECT_EQ(modeOf(target), c.expected) << name;
        }
    }
    EXPECT_EQ(names(), (std::set<std::string>{"source", "companion", "window"}));
}

TEST_F(ReplaceFileTest, ExistingFileKeepsModeAndOwnerAndGetsExactlyTheNewBytes) {
    const std::string file = path("old");
    put(file, std::string(10000, 'x'));
    ASSERT_EQ(::chmod(file.c_str(), 0741), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }

    const std::string shorter = std::string("\0\x01\xff", 3) + "neu";
    replace(file, shorter);

    EXPECT_EQ(get(file), shorter);
    EXPECT_EQ(modeOf(file), 0741u);
    if (root) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(names(), std::set<std::string>{"old"});
}

TEST_F(ReplaceFileTest, LinkStaysALinkAndItsTargetIsReplacedOrCreated) {
    fs::create_directory(path("real"));
    put(path("real/file"), "old");
    fs::create_symlink("real/file", path("link"));
    fs::create_symlink("real/later", path("dangling"));

    replace(path("link"), "new");
    replace(path("dangling"), "born");

    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    EXPECT_EQ(get(path("real/file")), "new");
    EXPECT_EQ(get(path("real/later")), "born");
    EXPECT_EQ(names(), (std::set<std::string>{"real", "link", "dangling"}));
}

// Another user's link in a folder that others may write is never followed: the window's run
// into it, two files or in place, is refused before anything is written, naming the link and
// its owner. The same link in a folder only its owner writes, or one of root's, is followed.
TEST_F(ReplaceFileTest, AnotherUsersLinkInASharedFolderIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "nur als root: die Verknüpfungen gehören einem anderen Benutzer";
    fs::create_directory(path("shared"));
    fs::create_directory(path("home"));
    ASSERT_EQ(::chmod(path("shared").c_str(), 02775), 0);
    put(path("home/private.txt"), "privat");
    put(path("doc.txt"), "Dokument");
    fs::create_symlink(path("home/private.txt"), path("shared/out.bin"));
    fs::create_symlink(path("home/created.txt"), path("shared/new.bin"));
    fs::create_symlink("out.bin", path("shared/chain.bin")); // root's, to the other's
    for (const char* link : {"shared/out.bin", "shared/new.bin"})
        ASSERT_EQ(::lchown(path(link).c_str(), 1234, 1234), 0);

    const struct {
        const char* target;
        bool inPlace;
        const char* named; // the link the message names
    } cases[] = {
        {"shared/out.bin", false, "shared/out.bin"},
        {"shared/new.bin", false, "shared/new.bin"},
        {"shared/chain.bin", false, "shared/out.bin"},
        {"shared/out.bin", true, "shared/out.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        try {
            if (c.inPlace)
                EncodeFile(1, "geheim", path(c.target), path(c.target));
            else
                EncodeFile(1, "geheim", path("doc.txt"), path(c.target));
            ADD_FAILURE() << "not refused";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), IoCode::AccessDenied);
            const std::string text = e.what();
            EXPECT_EQ(text.rfind(path(c.named) + " ist eine symbolische Verknüpfung des "
                                                 "Benutzers 1234 in einem Ordner, in den auch "
                                                 "andere schreiben dürfen",
                                 0),
                      0u)
                << text;
        }
        EXPECT_EQ(get(path("home/private.txt")), "privat");
        EXPECT_FALSE(fs::exists(path("home/created.txt")));
    }
    EXPECT_EQ(names(), (std::set<std::string>{"shared", "home", "doc.txt"}));

    // Where only the link's owner writes, its link is followed as before.
    ASSERT_EQ(::chmod(path("shared").c_str(), 0755), 0);
    EncodeFile(1, "geheim", path("doc.txt"), path("shared/new.bin"));
    EXPECT_TRUE(fs::exists(path("home/created.txt")));
}

TEST_F(ReplaceFileTest, WithoutCommitTheOldContentStaysAndNothingIsLeft) {
    const std::string file = path("keep");
    put(file, "original");
    {
        ReplaceFile out(file);
        const std::uint8_t bytes[] = {1, 2, 3};
        out.write(bytes, sizeof bytes);
        // Where the file system allows it, the new content has no name while it is written.
        const int probe = ::open(m_dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
        EXPECT_EQ(names().size(), probe >= 0 ? 1u : 2u);
        if (probe >= 0)
            ::close(probe);
    }
    EXPECT_EQ(get(file), "original");
    EXPECT_EQ(names(), std::set<std::string>{"keep"});

    { ReplaceFile never(path("absent")); }
    EXPECT_FALSE(fs::exists(path("absent")));
}

TEST_F(ReplaceFileTest, RefusalsNameTheRightErrorAndChangeNothing) {
    put(path("readonly"), "ro");
    ASSERT_EQ(::chmod(path("readonly").c_str(), 0444), 0);
    fs::create_directory(path("folder"));

    const struct {
        std::string path;
        int code;
    } cases[] = {
        {path("missing/file"), IoCode::PathNotFound},
        {path("readonly"), IoCode::AccessDenied}, // for root as well: no write bit at all
        {path("folder"), IoCode::AccessDenied},
        {"/dev/null", IoCode::AccessDenied}, // a device is never replaced
    };
    for (const auto& c : cases) {
        try {
            ReplaceFile out(c.path);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), c.code) << c.path;
        }
    }
    EXPECT_EQ(get(path("readonly")), "ro");
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_EQ(names(), (std::set<std::string>{"readonly", "folder"}));
}

TEST_F(ReplaceFileTest, AFolderOrFileTheUserMayNotWriteIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string file = path("theirs");
    put(file, "mine");
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    const auto asNobody = [](const std::string& target) {
        return inChild([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 251;
            replace(target, "changed");
            return 0;
        });
    };
    EXPECT_EQ(asNobody(file), IoCode::AccessDenied);        // the file is not theirs to write
    EXPECT_EQ(asNobody(path("new")), IoCode::AccessDenied); // nor is the folder
    EXPECT_EQ(get(file), "mine");
    EXPECT_EQ(names(), std::set<std::string>{"theirs"});
}

TEST_F(ReplaceFileTest, AFullDiskKeepsTheOldContentAndLeavesNoTemporaryFile) {
    const std::string file = path("big");
    put(file, "precious");
    const int status = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 252;
        replace(file, std::string(100000, 'z'));
        return 0;
    });
    EXPECT_EQ(status, IoCode::NoSpace);
    EXPECT_EQ(get(file), "precious");
    EXPECT_EQ(names(), std::set<std::string>{"big"});
}

// A temporary file that a power cut left beside the target (where a file system has no
// unnamed files) is found by its one name and removed by the next run on that target; under
// that name, nothing but exactly what a run creates, and held by no live run, is touched.
TEST_F(ReplaceFileTest, ATemporaryFileLeftByAPowerCutIsRemovedByTheNextRunAndNothingElse) {
    enum Kind { Ours, OtherMode, TwoLinks, Link, Folder, Live, OtherUser };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"left by a run", Ours},       {"mode 0644", OtherMode}, {"a second link", TwoLinks},
        {"a symbolic link", Link},     {"a folder", Folder},     {"held by a live run", Live},
        {"another user's", OtherUser},
    };
    const std::string left = path(".ziel.tolvaran-tmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == OtherUser && ::geteuid() != 0)
            continue; // a file of another user can only be made as root
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        put(path("ziel"), "alt");
        put(path("andere"), "fremder Inhalt");
        ASSERT_EQ(::chmod(path("andere").c_str(), 0600), 0);
        if (c.kind == Link)
            fs::create_symlink(path("andere"), left);
        else if (c.kind == TwoLinks)
            fs::create_hard_link(path("andere"), left);
        else if (c.kind == Folder)
            fs::create_directory(left);
        else {
            put(left, "halb kodiert");
            ASSERT_EQ(::chmod(left.c_str(), c.kind == OtherMode ? 0644 : 0600), 0);
        }
        if (c.kind == OtherUser) {
            ASSERT_EQ(::chown(left.c_str(), 1234, 1234), 0);
        }
        Fd live(c.kind == Live ? ::open(left.c_str(), O_RDWR) : -1);
        if (c.kind == Live) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(live.get(), F_OFD_SETLK, &lock), 0);
        }
        replace(path("ziel"), "neu");
        EXPECT_EQ(get(path("ziel")), "neu");
        EXPECT_EQ(get(path("andere")), "fremder Inhalt");
        if (c.kind == Ours) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
            EXPECT_EQ(names(), (std::set<std::string>{"ziel", "andere"}));
        } else {
            EXPECT_TRUE(fs::exists(fs::symlink_status(left)));
            if (c.kind != Folder && c.kind != Link && c.kind != TwoLinks) {
                EXPECT_EQ(get(left), "halb kodiert");
            }
            EXPECT_EQ(names(), (std::set<std::string>{"ziel", "andere", ".ziel.tolvaran-tmp"}));
        }
    }
}

// Where there are no unnamed files (here: /proc hidden, so the content could never be given
// its name), the content is written under the one temporary name; a run that dies before its
// rename leaves it there, and the next run on the target removes it.
TEST_F(ReplaceFileTest, WithoutUnnamedFilesTheContentHasItsOneNameAndTheNextRunRemovesIt) {
    put(path("ziel"), "alt");
    const int status = inChild([this] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
            return 77;
        ReplaceFile out(path("ziel"));
        out.write(reinterpret_cast<const std::uint8_t*>("halb"), 4);
        struct stat st {};
        if (::lstat(path(".ziel.tolvaran-tmp").c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            (st.st_mode & 07777) != 0600)
            return 1;
        ::_exit(0); // as a power cut: nothing removes it
    });
    if (status == 77)
        GTEST_SKIP() << "/proc lässt sich hier nicht verdecken (Einhängen verweigert)";
    ASSERT_EQ(status, 0) << "no temporary file under its one name";
    EXPECT_EQ(get(path("ziel")), "alt");
    EXPECT_EQ(names(), (std::set<std::string>{"ziel", ".ziel.tolvaran-tmp"}));
    replace(path("ziel"), "neu");
    EXPECT_EQ(get(path("ziel")), "neu");
    EXPECT_EQ(names(), (std::set<std::string>{"ziel"}));
}

} // namespace
