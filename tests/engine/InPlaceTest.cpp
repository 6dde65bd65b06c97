// Coding a file in place: the same file object keeps everything but its bytes, the journal
// finds a place wherever the file may be written, and a signal during a run leaves no half
// result behind.

#include "EngineFixture.h"
#include "tests/support/SmallDisk.h"

#include "engine/Coding.h"
#include "engine/Errors.h"
#include "engine/InPlaceBatch.h"
#include "engine/RunSignals.h"
#include "engine/WorkBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

// The cache and the temporary folder in `folder` (on a small disk: nowhere else to go) while it
// lives.
class OwnPlacesIn {
  public:
    explicit OwnPlacesIn(const std::string& folder) {
        std::filesystem::create_directory(folder);
        ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~OwnPlacesIn() {
        for (const auto& [name, value] : {std::pair{"XDG_CACHE_HOME", m_cache}, {"TMPDIR", m_tmp}})
            value.empty() ? ::unsetenv(name) : ::setenv(name, value.c_str(), 1);
    }
    OwnPlacesIn(const OwnPlacesIn&) = delete;
    OwnPlacesIn& operator=(const OwnPlacesIn&) = delete;

  private:
    std::string m_cache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    std::string m_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
};

class InPlaceTest : public TempFolder {
  protected:
    void TearDown() override {
        CloseWorkFiles();
        TempFolder::TearDown();
    }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_dir))
            out.insert(e.path().filename().string());
        return out;
    }
};

// Every extended attribute of a file, ACLs included (system.posix_acl_access).
std::map<std::string, std::string> attributes(const std::string& path) {
    std::map<std::string, std::string> out;
    char names[4096];
    const ssize_t length = ::listxattr(path.c_str(), names, sizeof names);
    for (ssize_t i = 0; i < length;) {
        const std::string name(names + i);
        char value[4096];
        const ssize_t n = ::getxattr(path.c_str(), name.c_str(), value, sizeof value);
        out[name] = std::string(value, n > 0 ? static_cast<std::size_t>(n) : 0);
        i += static_cast<ssize_t>(name.size()) + 1;
    }
    return out;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// The batch's journal content for the tests: every byte inverted.
void invertInto(InPlaceFile& file) {
    Bytes data(1 << 16);
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(file.descriptor(), data.data(), data.size(), offset);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            data[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(~data[static_cast<std::size_t>(i)]);
        file.write(data.data(), static_cast<std::size_t>(n));
        offset += n;
    }
}

Bytes inverted(Bytes bytes) {
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(~b);
    return bytes;
}

bool becomeUser1234() {
    const gid_t groups[] = {5678};
    return ::setgroups(1, groups) == 0 && ::setgid(1234) == 0 && ::setuid(1234) == 0;
}

TEST_F(InPlaceTest, BothCodePathsKeepTheFileObjectAndAllItsAttributes) {
    const Bytes plain = randomBytes(3 * (1 << 20) + 5, 9); // more than one piece
    writeBytes(path("plain"), plain);
    EncodeFile(2, "Kode", path("plain"), path("expected"));
    const Bytes encoded = readBytes(path("expected"));
    std::filesystem::remove(path("plain"));
    std::filesystem::remove(path("expected"));

    const std::string file = path("brief"), link = path("zweiter-name");
    writeBytes(file, plain);
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const bool xattrs = ::setxattr(file.c_str(), "user.herkunft", "Brief", 5, 0) == 0;
    const bool acl = std::system(("setfacl -m u:1234:r " + file + " 2>/dev/null").c_str()) == 0;
    if (!xattrs || !acl)
        std::cout << "Hinweis: ohne " << (xattrs ? "" : "erweiterte Attribute ")
                  << (acl ? "" : "ACLs (setfacl fehlt oder das Dateisystem kann es nicht)") << "\n";
    const auto before = attributes(file);
    const struct stat old = statOf(file);

    // The window's run, then the companion's batch over the file and its second name.
    EncodeFile(2, "Kode", file, file);
    EXPECT_TRUE(readBytes(link) == encoded);
    EXPECT_THROW(HoldFileToCodeInPlace(path("leer")), EInOutError);
    const auto outcomes = CodeFilesInPlace(held({file}), invertInto);
    EXPECT_EQ(outcomes[0].state, InPlaceOutcome::State::Coded);
    EXPECT_TRUE(readBytes(link) == inverted(encoded));

    const struct stat now = statOf(file);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_nlink, 2u);
    EXPECT_EQ(now.st_mode, old.st_mode);
    EXPECT_EQ(attributes(file), before);
    EXPECT_EQ(names(), (std::set<std::string>{"brief", "zweiter-name"})) << "a journal is left";
}

// Held through folders resolved once, a name leads where it leads resolved whole: a link at
// its end is followed to the file, a linked folder to its target, and what cannot be held
// fails with the same error.
TEST_F(InPlaceTest, FoldersResolvedOnceHoldWhatWholePathsHold) {
    ASSERT_EQ(::mkdir(path("echt").c_str(), 0700), 0);
    writeBytes(path("echt/datei"), Bytes{1, 2, 3});
    ASSERT_EQ(::symlink("echt", path("ordner").c_str()), 0);
    ASSERT_EQ(::symlink("datei", path("echt/verweis").c_str()), 0);
    ASSERT_EQ(::symlink("fehlt", path("echt/ins-leere").c_str()), 0);
    const auto hold = [](const std::string& named, ResolvedFolders* folders, int& code) {
        std::optional<HeldFile> held;
        try {
            held = HoldFileToCodeInPlace(named, folders);
        } catch (const EInOutError& e) {
            code = e.code();
        }
        return held;
    };
    ResolvedFolders folders;
    for (const char* name : {"echt/datei", "ordner/datei", "ordner/verweis", "ordner/ins-leere",
                             "ordner/fehlt", "ordner/.", "echt/", "ordner"}) {
        SCOPED_TRACE(name);
        int wholeCode = 0, onceCode = 0;
        const auto whole = hold(path(name), nullptr, wholeCode);
        const auto once = hold(path(name), &folders, onceCode);
        EXPECT_EQ(onceCode, wholeCode);
        ASSERT_EQ(once.has_value(), whole.has_value());
        if (!whole)
            continue;
        EXPECT_EQ(once->resolved, whole->resolved);
        EXPECT_EQ(once->resolved, path("echt/datei"));
        struct stat a {
        }, b{};
        ASSERT_EQ(::fstat(whole->fd.get(), &a), 0);
        ASSERT_EQ(::fstat(once->fd.get(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_EQ(::fcntl(once->fd.get(), F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_RDWR);
    }
}

// The files of one folder share one journal, and so its flushes, as far as the descriptors
// reach: also more files than the signal slots (each file once held one).
TEST_F(InPlaceTest, ManyFilesOfOneFolderShareOneJournal) {
    const std::size_t count = kSignalCleanupSlots + 44;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit enough = before;
    enough.rlim_cur = std::max<rlim_t>(before.rlim_cur, std::min<rlim_t>(before.rlim_max, 1024));
    if (enough.rlim_cur < count + 64)
        GTEST_SKIP() << "zu wenige Dateideskriptoren erlaubt";
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &enough), 0);
    std::vector<std::string> files;
    std::vector<Bytes> plain;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "f"; // not "f" + ...: a false alarm of GCC 12's -Wrestrict
        name += std::to_string(i);
        files.push_back(path(name));
        plain.push_back(randomBytes(100 + i, static_cast<std::uint32_t>(i)));
        writeBytes(files.back(), plain.back());
    }
    std::set<std::string> journals;
    const auto outcomes = CodeFilesInPlace(held(files), [&](InPlaceFile& f) {
        journals.insert(f.journal());
        invertInto(f);
    });
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(journals.size(), 1u);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(outcomes[i].state, InPlaceOutcome::State::Coded) << outcomes[i].message;
        EXPECT_TRUE(readBytes(files[i]) == inverted(plain[i])) << files[i];
    }
    EXPECT_EQ(names().size(), count) << "a journal is left";
}

// A sparse file's holes take room as the coding fills them. Where its disk lacks that room, the
// run is refused before anything is written, in words that say how much is missing where: a
// small file (its journal and its holes would not fit together) and a large one through the
// hot zone alike. Without the check the disk runs full midway, the file half coded.
TEST_F(InPlaceTest, ASparseFileIsRefusedBeforeAnythingIsWrittenWhereItsHolesFindNoRoom) {
    const std::string mount = path("klein");
    const test::SmallDisk disk(mount, "3m");
    if (!disk.whyNot().empty())
        GTEST_SKIP() << disk.whyNot();
    const OwnPlacesIn places(mount + "/cache");
    for (const std::uint64_t size : {std::uint64_t{1800} << 10, std::uint64_t{80} << 20}) {
        SCOPED_TRACE(size);
        const std::string file = mount + "/loch.bin";
        const Bytes head = randomBytes(4096, 3);
        writeBytes(file, head);
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0);
        const struct stat before = statOf(file);
        try {
            EncodeFile(1, "x", file, file);
            ADD_FAILURE() << "coded";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), IoCode::NoSpace) << e.what();
            EXPECT_NE(std::string(e.what()).find("fehlen"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Lücken"), std::string::npos) << e.what();
        }
        const struct stat after = statOf(file);
        EXPECT_EQ(after.st_blocks, before.st_blocks);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        Bytes start(head.size());
        const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::pread(fd.get(), start.data(), start.size(), 0),
                  static_cast<ssize_t>(start.size()));
        EXPECT_EQ(start, head);
        std::size_t left = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mount))
            left += entry.is_regular_file() && entry.path() != file ? 1u : 0u;
        EXPECT_EQ(left, 0u) << "a journal or record is left";
        std::filesystem::remove(file);
    }
}

// Large files of one folder do not share one journal: a disk with room for a copy of each
// file, but not of all of them at once, still takes the batch.
TEST_F(InPlaceTest, LargeFilesOfOneFolderNeedRoomForOneGroupOnly) {
    const std::string mount = path("klein");
    const test::SmallDisk disk(mount, "200m");
    if (!disk.whyNot().empty())
        GTEST_SKIP() << disk.whyNot();
    // Nowhere else to go: the cache and the temporary folder lie on the small disk too.
    const OwnPlacesIn places(mount + "/cache");

    std::vector<std::string> files;
    std::vector<Bytes> plain;
    for (std::uint32_t i = 0; i < 3; ++i) {
        files.push_back(mount + "/teil" + std::to_string(i));
        plain.emplace_back(std::size_t{40} << 20, static_cast<std::uint8_t>(0x11 * (i + 1)));
        writeBytes(files.back(), plain.back());
    }
    const auto outcomes = CodeFilesInPlace(held(files), invertInto);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(outcomes[i].state, InPlaceOutcome::State::Coded) << outcomes[i].message;
        EXPECT_TRUE(readBytes(files[i]) == inverted(plain[i])) << files[i];
    }
    std::size_t left = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mount))
        left += entry.is_regular_file() ? 1u : 0u;
    EXPECT_EQ(left, files.size()) << "a journal is left";
}

// As another user (uid 1234, in group 5678), a file 0:5678 mode 0660 is coded in place
// wherever it lies; its journal goes beside it, to the user's cache or to the temporary
// folder, and is created 0600.
TEST_F(InPlaceTest, AnotherUserKeepsOwnerAndGroupAndTheJournalFindsAPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "Wechsel zu einem anderen Benutzer nur als root möglich";
    const struct {
        const char* name;
        mode_t folderMode;
        bool cacheUsable;
        std::string expectedPlace; // folder of the journal, relative to the test folder
        bool cacheNamed = true;    // XDG_CACHE_HOME set; HOME is never
    } cases[] = {
        {"folder writable", 0777, true, "work"},
        {"folder closed, cache", 0755, true, "cache/tolvaran"},
        {"folder closed, no cache", 0755, false, "tmp"},
        {"folder closed, neither HOME nor XDG_CACHE_HOME", 0755, true, "tmp", false},
    };
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    std::filesystem::create_directory(path("tmp"));
    ASSERT_EQ(::chmod(path("tmp").c_str(), 01777), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path("work"));
        std::filesystem::remove_all(path("cache"));
        std::filesystem::create_directory(path("work"));
        std::filesystem::create_directory(path("cache"));
        ASSERT_EQ(::chmod(path("work").c_str(), c.folderMode), 0);
        ASSERT_EQ(::chown(path("cache").c_str(), c.cacheUsable ? 1234 : 0, 0), 0);
        const std::string file = path("work/geteilt");
        const Bytes plain = randomBytes(5000, 1);
        writeBytes(file, plain);
        ASSERT_EQ(::chown(file.c_str(), 0, 5678), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
        writeBytes(path("work/fremd"), plain); // 0644 root: not theirs to write

        const std::string report = inChild([&]() -> std::string {
            if (!becomeUser1234())
                return "cannot switch user";
            if (c.cacheNamed)
                ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
            else
                ::unsetenv("XDG_CACHE_HOME");
            ::unsetenv("HOME");
            ::setenv("TMPDIR", path("tmp").c_str(), 1);
            std::string journal;
            mode_t journalMode = 0;
            const auto outcomes = CodeFilesInPlace(held({file}), [&](InPlaceFile& f) {
                journal = f.journal();
                invertInto(f);
            });
            if (outcomes[0].state != InPlaceOutcome::State::Coded)
                return "not coded: " + outcomes[0].message;
            if (journal.rfind(path(c.expectedPlace) + "/", 0) != 0)
                return "journal in " + journal;
            {
                // A journal has its name once complete: one made again, looked at then.
                InPlaceFile f(file);
                invertInto(f);
                f.completeJournal(Durability::FlushNow);
                struct stat st {};
                ::stat(f.journal().c_str(), &st);
                journalMode = st.st_mode & 07777;
            }
            if (journalMode != 0600)
                return "journal mode " + std::to_string(journalMode);
            try {
                EncodeFile(1, "x", path("work/fremd"), path("work/fremd"));
                return "a file the user may not write was coded";
            } catch (const EInOutError& e) {
                if (e.code() != IoCode::AccessDenied)
                    return std::string("refused with ") + e.what();
            }
            EncodeFile(1, "x", file, file); // the window's path as well
            DecodeFile(1, "x", file, file);
            return {};
        });
        EXPECT_EQ(report, "");
        const struct stat st = statOf(file);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_TRUE(readBytes(file) == inverted(plain));
        EXPECT_TRUE(readBytes(path("work/fremd")) == plain);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("work")), {}), 2);
        EXPECT_FALSE(std::filesystem::exists(path("tmp")) &&
                     std::filesystem::directory_iterator(path("tmp")) !=
                         std::filesystem::directory_iterator())
            << "a journal is left in the temporary folder";
        if (c.cacheUsable && c.cacheNamed && c.folderMode == 0755) {
            EXPECT_EQ(statOf(path("cache/tolvaran")).st_mode & 07777, 0700u);
        }
    }
}

// A signal at each stage of an in-place file: before the overwrite the file keeps its content
// and the journal goes; during the overwrite the signal waits until the file is coded, durable
// and its journal gone; nothing is left either way. Each signal ends the process.
TEST_F(InPlaceTest, ASignalAtEachStageLeavesTheOldContentOrTheWholeResult) {
    enum Stage { Writing, Complete, Overwritten, Finished };
    const Bytes plain = randomBytes(3 * (1 << 20) + 1, 4);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int round = 0;
    for (const Stage stage : {Writing, Complete, Overwritten, Finished}) {
        const int signal = signals[round++ % 3];
        SCOPED_TRACE("stage " + std::to_string(stage) + ", signal " + std::to_string(signal));
        const std::string file = path("datei");
        writeBytes(file, plain);
        const std::string err = path("stderr.txt");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            const RunSignalScope scope;
            InPlaceFile f(file);
            const Bytes coded = inverted(plain);
            f.write(coded.data(), coded.size() / 2);
            if (stage == Writing)
                ::raise(signal);
            f.write(coded.data() + coded.size() / 2, coded.size() - coded.size() / 2);
            f.completeJournal(Durability::FlushNow);
            if (stage == Complete)
                ::raise(signal);
            f.overwrite(coded);
            if (stage == Overwritten)
                ::raise(signal);
            f.finish(Durability::FlushNow);
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        const std::string notice = [&] {
            const Bytes b = readBytes(err);
            return std::string(b.begin(), b.end());
        }();
        std::filesystem::remove(err);
        std::set<std::string> left = names();
        left.erase("datei");
        // A signal during the overwrite waits for its end: the file is whole either way.
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(notice, "");
        EXPECT_TRUE(readBytes(file) == (stage >= Overwritten ? inverted(plain) : plain));
    }
}

// A run ended by a signal while it works (here: at its second pass) dies by that signal and
// leaves: in place the file as it was, no new target, an existing target as it was.
TEST_F(InPlaceTest, ASignalDuringAWindowRunRemovesWhatItMade) {
    struct RaisingDisplay : RecordingDisplay {
        int signal = 0;
        void showPassCaption(const std::string& utf8) override {
            if (utf8.find("Durchlauf 2 ") != std::string::npos)
                ::raise(signal);
        }
    };
    const Bytes plain = randomBytes(10000, 2);
    enum Target { InPlace, New, Existing };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const Target kind : {InPlace, New, Existing}) {
            SCOPED_TRACE("signal " + std::to_string(signal) + ", target " + std::to_string(kind));
            std::filesystem::remove_all(path("z"));
            writeBytes(path("q"), plain);
            if (kind == Existing)
                writeBytes(path("z"), {1, 2, 3});
            const std::string target = kind == InPlace ? path("q") : path("z");
            const pid_t pid = ::fork();
            if (pid == 0) {
                RaisingDisplay display;
                display.signal = signal;
                SetRunDisplay(&display);
                EncodeFile(3, "Kode", path("q"), target);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_TRUE(readBytes(path("q")) == plain);
            if (kind == New) {
                EXPECT_FALSE(std::filesystem::exists(path("z")));
            }
            if (kind == Existing) {
                EXPECT_EQ(readBytes(path("z")), (Bytes{1, 2, 3}));
            }
            EXPECT_LE(names().size(), 2u) << "a journal is left";
        }
    }
}

// The files are held from their checks on; a name that leads elsewhere by the time of the
// overwrite (moved away and replaced by a link to another file or by another file) is refused
// before a byte is written, as is one that is gone, and neither file changes.
TEST_F(InPlaceTest, AFileWhoseNameLeadsElsewhereByThenIsNotWritten) {
    const Bytes plain = randomBytes(5000, 7), other = randomBytes(3000, 8);
    for (const std::string swap : {"link", "hard link", "gone"}) {
        SCOPED_TRACE(swap);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directory(m_dir);
        writeBytes(path("bericht"), plain);
        writeBytes(path("fremd"), other);
        std::vector<HeldFile> files = held({path("bericht")});
        std::filesystem::rename(path("bericht"), path("bericht.alt"));
        if (swap == "link")
            std::filesystem::create_symlink(path("fremd"), path("bericht"));
        else if (swap == "hard link")
            std::filesystem::create_hard_link(path("fremd"), path("bericht"));
        const auto outcomes = CodeFilesInPlace(std::move(files), invertInto);
        EXPECT_EQ(outcomes[0].state, InPlaceOutcome::State::Unchanged);
        EXPECT_EQ(outcomes[0].code, swap == "gone" ? IoCode::FileNotFound : IoCode::FileReplaced)
            << outcomes[0].message;
        EXPECT_TRUE(readBytes(path("bericht.alt")) == plain);
        EXPECT_TRUE(readBytes(path("fremd")) == other);
        std::set<std::string> expected{"bericht.alt", "fremd"};
        if (swap != "gone")
            expected.insert("bericht");
        EXPECT_EQ(names(), expected) << "a journal is left";
    }
}

// The window's run in place as well: a name swapped for a link to another file while the run
// works is refused before the overwrite, and neither file changes.
TEST_F(InPlaceTest, TheWindowCodesNoFileWhoseNameWasSwappedDuringItsRun) {
    struct SwappingDisplay : RecordingDisplay {
        std::function<void()> swap;
        void showPassCaption(const std::string&) override {
            if (swap)
                std::exchange(swap, nullptr)();
        }
    } display;
    const Bytes plain = randomBytes(5000, 11), other = randomBytes(3000, 12);
    writeBytes(path("bericht"), plain);
    writeBytes(path("fremd"), other);
    display.swap = [this] {
        std::filesystem::rename(path("bericht"), path("bericht.alt"));
        std::filesystem::create_symlink(path("fremd"), path("bericht"));
    };
    SetRunDisplay(&display);
    try {
        EncodeFile(1, "Kode", path("bericht"), path("bericht"));
        ADD_FAILURE() << "coded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), IoCode::FileReplaced) << e.what();
    }
    SetRunDisplay(nullptr);
    EXPECT_TRUE(readBytes(path("bericht.alt")) == plain);
    EXPECT_TRUE(readBytes(path("fremd")) == other);
    EXPECT_EQ(names(), (std::set<std::string>{"bericht", "bericht.alt", "fremd"}));
}

} // namespace
