// What may be a source or a target of a run: things that are no files are refused before the
// target is touched, a source that changes while it is read is an error, another name of the
// source is never emptied, a link that leads nowhere yet is followed, and the largest depth
// ends.

#include "EngineFixture.h"
#include "SystemCallSeam.h"

#include "engine/Coding.h"
#include "engine/Errors.h"
#include "engine/WorkBuffer.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <map>
#include <new>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

class SourcesTest : public TempFolder {
  protected:
    void TearDown() override {
        CloseWorkFiles();
        SetLocksUnavailable(false);
        SetBeforeFsync(nullptr);
        TempFolder::TearDown();
    }

    // The code of the EInOutError that the run throws; 0 when it completes.
    static int encodeCode(const std::string& source, const std::string& target) {
        try {
            EncodeFile(1, "Code", source, target);
        } catch (const EInOutError& e) {
            return e.code();
        }
        return 0;
    }
};

void makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd); // the name stays
}

// Runs `body` in a child that is killed after `seconds`: a run that blocks shows as a failure
// instead of hanging the test program. Returns the body's exit status, -1 when it was killed.
int inChildWithin(unsigned seconds, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(SourcesTest, ThingsThatAreNoFilesAreRefusedBeforeTheTargetIsTouched) {
    std::filesystem::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    makeSocket(path("socket"));
    std::filesystem::create_symlink(path("fifo"), path("link-to-fifo"));
    const std::string sources[] = {"/dev/zero",  "/dev/null",    path("folder"),
                                   path("fifo"), path("socket"), path("link-to-fifo")};
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        writeBytes(path("target"), {7, 8, 9});
        const int status = inChildWithin(20, [&] { return encodeCode(source, path("target")); });
        EXPECT_EQ(status, IoCode::NotAFile);
        EXPECT_EQ(readBytes(path("target")), (Bytes{7, 8, 9}));
    }
    // A named pipe as target would take the coded bytes until nobody reads them any more.
    writeBytes(path("source"), {1, 2});
    EXPECT_EQ(inChildWithin(20, [&] { return encodeCode(path("source"), path("fifo")); }),
              IoCode::NotAFile);
    EXPECT_EQ(IoErrorText(IoCode::NotAFile),
              "Keine gewöhnliche Datei (Ordner, Gerät, Pipe oder Socket)");
}

// The size is taken, then the file changes before its bytes are read.
TEST_F(SourcesTest, ASourceThatGrowsOrShrinksWhileReadIsAFileError) {
    struct Case {
        const char* what;
        std::size_t before;
        off_t after;
    } cases[] = {
        {"empty, grows", 0, 100},        {"one block, grows by a byte", 2048, 2049},
        {"grows by blocks", 5000, 9000}, {"shrinks", 5000, 100},
        {"shrinks to nothing", 4096, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("src"), randomBytes(c.before, 5));
        writeBytes(path("target"), {1});
        int code = 0;
        {
            // By its name: the run only reads the source.
            BeforeReadScope seam([&](int) {
                if (::truncate(path("src").c_str(), c.after) != 0)
                    ADD_FAILURE() << "cannot change the size";
            });
            code = encodeCode(path("src"), path("target"));
        }
        EXPECT_EQ(code, IoCode::SizeChanged);
        EXPECT_FALSE(heldByUs(path("src")));
        EXPECT_EQ(readBytes(path("target")), (Bytes{1}));
    }
    EXPECT_EQ(IoErrorText(IoCode::SizeChanged), "Die Datei hat sich beim Lesen geändert");
}

// Files of the process file system tell a size of 0 but have content: as an empty file that
// grew between the size and the read.
TEST_F(SourcesTest, AFileThatTellsTooSmallASizeIsAFileError) {
    const std::string source = "/proc/self/comm";
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || st.st_size != 0)
        GTEST_SKIP() << source << " is not there or tells its real size";
    EXPECT_EQ(encodeCode(source, path("target")), IoCode::SizeChanged);
}

// Another name of the open source is refused with the sharing code before it is emptied,
// whether the system keeps locks or not.
TEST_F(SourcesTest, AnotherNameOfTheSourceIsNeverEmptied) {
    writeBytes(path("src"), {1, 2, 3});
    std::filesystem::create_hard_link(path("src"), path("hard"));
    std::filesystem::create_symlink("src", path("soft"));
    const std::string targets[] = {path("hard"), path("soft"), m_dir + "/./src", m_dir + "//src"};
    for (const bool locks : {true, false}) {
        SetLocksUnavailable(!locks);
        for (const auto& target : targets) {
            SCOPED_TRACE(target + (locks ? " with locks" : " without locks"));
            EXPECT_EQ(encodeCode(path("src"), target), IoCode::SharingViolation);
            EXPECT_EQ(readBytes(path("src")), (Bytes{1, 2, 3}));
            EXPECT_FALSE(heldByUs(path("src")));
        }
    }
    // Without locks the check still lets two different files through.
    EXPECT_EQ(encodeCode(path("src"), path("other")), 0);
    EXPECT_EQ(std::filesystem::file_size(path("other")), 3u);
}

// A target link that leads to no file yet: the file is made where the link points, the link
// stays, and the coded bytes decode back.
TEST_F(SourcesTest, ALinkToNoFileYetGetsItsFileMade) {
    const Bytes plain = randomBytes(3000, 6);
    writeBytes(path("src"), plain);
    std::filesystem::create_directory(path("sub"));
    struct Case {
        std::string link, pointsTo, made;
    } cases[] = {
        {path("rel"), "made-rel", path("made-rel")},
        {path("abs"), path("sub/made-abs"), path("sub/made-abs")},
        {path("sub/up"), "../made-up", path("made-up")},
        {path("chain"), "rel2", path("made-chain")},
    };
    std::filesystem::create_symlink("made-chain", path("rel2"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::filesystem::create_symlink(c.pointsTo, c.link);
        ASSERT_EQ(encodeCode(path("src"), c.link), 0);
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        ASSERT_TRUE(std::filesystem::is_regular_file(c.made));
        DecodeFile(1, "Code", c.made, path("back"));
        EXPECT_EQ(readBytes(path("back")), plain);
    }
    // A link into a folder that does not exist stays an error, told as for that folder.
    std::filesystem::create_symlink("nofolder/x", path("nowhere"));
    EXPECT_EQ(encodeCode(path("src"), path("nowhere")), IoCode::PathNotFound);
}

// Counts what the run shows and keeps a few captions: the largest depth takes 2^31 - 1 passes.
struct CountingDisplay : test::SilentRunDisplay {
    static constexpr std::uint64_t kPasses = INT_MAX;
    // The reading caption is the first; pass p is caption p + 1.
    static constexpr std::uint64_t kKept[] = {2, 10, 11, 101, 102, kPasses + 1, kPasses + 3};
    std::uint64_t captions = 0;
    std::map<std::uint64_t, std::string> kept;
    std::string GetTitle() const override { return " T"; }
    void showCaption(const std::string& utf8) override { count(utf8); }
    void showPassCaption(const std::string& utf8) override { count(utf8); }
    void count(const std::string& utf8) {
        ++captions;
        if (std::find(std::begin(kKept), std::end(kKept), captions) != std::end(kKept))
            kept[captions] = utf8;
    }
};

TEST_F(SourcesTest, TheLargestDepthEndsWithEveryPassShown) {
    writeBytes(path("empty"), {});
    CountingDisplay display;
    DisplayScope scope(&display);
    EncodeFile(INT_MAX, "", path("empty"), path("out"));
    // Reading, every pass, saving, and the title again.
    EXPECT_EQ(display.captions, CountingDisplay::kPasses + 3);
    const std::string of = " von 2147483647";
    const std::map<std::uint64_t, std::string> expected = {
        {2, " T - Durchlauf 1" + of},
        {10, " T - Durchlauf 9" + of},
        {11, " T - Durchlauf 10" + of},
        {101, " T - Durchlauf 100" + of},
        {102, " T - Durchlauf 101" + of},
        {CountingDisplay::kPasses + 1, " T - Durchlauf 2147483647" + of},
        {CountingDisplay::kPasses + 3, " T"},
    };
    EXPECT_EQ(display.kept, expected);
    EXPECT_TRUE(std::filesystem::exists(path("out")));
}

// Memory that runs out anywhere in a run is told as memory, not as the library's own text.
TEST_F(SourcesTest, MemoryRunningOutAnywhereInARunIsTheOutOfMemoryError) {
    writeBytes(path("src"), {1, 2, 3});
    struct FailingDisplay : RecordingDisplay {
        void showPassCaption(const std::string& utf8) override {
            if (utf8.find("Durchlauf") != std::string::npos)
                throw std::bad_alloc();
            RecordingDisplay::showPassCaption(utf8);
        }
    } display;
    DisplayScope scope(&display);
    try {
        EncodeFile(1, "Code", path("src"), path("dst"));
        ADD_FAILURE() << "the run went through";
    } catch (const EOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "Speicher reicht nicht aus");
    }
    EXPECT_FALSE(heldByUs(path("src")));
}

} // namespace

namespace {

using Identity = std::pair<dev_t, ino_t>;

Identity identityOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? Identity{st.st_dev, st.st_ino} : Identity{};
}
Identity identityOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? Identity{st.st_dev, st.st_ino} : Identity{};
}

// A source that another run holds is not loaded: code 32, and no target is made. A run that
// writes it (the companion in place) keeps every other run out; one that only reads it keeps
// out only a run that would write it in place: readers meet.
TEST_F(SourcesTest, ASourceAnotherRunHoldsIsNotLoaded) {
    writeBytes(path("src"), {1, 2, 3});
    for (const FileLock kind : {FileLock::Shared, FileLock::Exclusive}) {
        SCOPED_TRACE(kind == FileLock::Shared ? "read by another run" : "written by another");
        const int other = ::open(path("src").c_str(), O_RDWR); // a write lock needs a writer
        ASSERT_TRUE(LockWholeFile(other, kind));
        EXPECT_EQ(encodeCode(path("src"), path("src")), IoCode::SharingViolation);
        EXPECT_EQ(readBytes(path("src")), (Bytes{1, 2, 3}));
        EXPECT_EQ(encodeCode(path("src"), path("target")),
                  kind == FileLock::Shared ? 0 : IoCode::SharingViolation);
        EXPECT_EQ(std::filesystem::exists(path("target")), kind == FileLock::Shared);
        std::filesystem::remove(path("target"));
        ::close(other);
    }
    EXPECT_EQ(encodeCode(path("src"), path("target")), 0);
}

// A two-file run says done only once the target is on the disk, and the folder that names it
// too: the new content is flushed before it takes the target's name, and a failing flush of
// it is the run's error, with the old target (or none) left as it was. Once the name is in
// place the run is done: a failing flush of the folder after it is no failure of the run.
TEST_F(SourcesTest, ATwoFileRunFlushesItsTargetAndAFailedFlushIsAnError) {
    const Bytes plain = randomBytes(5000, 17);
    writeBytes(path("src"), plain);
    const Identity folder = identityOf(m_dir);

    std::vector<Identity> flushed;
    SetBeforeFsync([&](int fd) {
        flushed.push_back(identityOf(fd));
        return 0;
    });
    for (const char* when : {"made", "replaced"}) {
        SCOPED_TRACE(when);
        ASSERT_EQ(encodeCode(path("src"), path("new")), 0);
        // The new file before its name is given, and the folder that names it.
        ASSERT_GE(flushed.size(), 2u);
        EXPECT_EQ(flushed.front(), identityOf(path("new")));
        EXPECT_NE(std::find(flushed.begin(), flushed.end(), folder), flushed.end());
        flushed.clear();
    }

    const struct {
        const char* name;
        bool exists;
        Identity failing;
    } cases[] = {{"fresh", false, {}}, {"fresh2", false, folder}, {"old", true, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exists)
            writeBytes(path(c.name), {9, 9});
        SetBeforeFsync([&](int fd) {
            // {}: the target, whatever it is; else only the descriptor of that file
            const Identity id = identityOf(fd);
            return (c.failing == Identity{} ? id != folder : id == c.failing) ? EIO : 0;
        });
        const bool folderFails = c.failing == folder;
        EXPECT_EQ(encodeCode(path("src"), path(c.name)),
                  folderFails ? 0 : IoErrorCodeFromErrno(EIO, path(c.name)));
        SetBeforeFsync(nullptr);
        if (folderFails)
            EXPECT_EQ(std::filesystem::file_size(path(c.name)), plain.size());
        else if (c.exists)
            EXPECT_EQ(readBytes(path(c.name)), (Bytes{9, 9}));
        else
            EXPECT_FALSE(std::filesystem::exists(path(c.name)));
        EXPECT_FALSE(heldByUs(path(c.name)));
        EXPECT_FALSE(heldByUs(path("src")));
    }
}

} // namespace
