// The file routines: open modes, error codes, checking off, and the sharing between opens.

#include "EngineFixture.h"

#include "engine/Errors.h"
#include "engine/FileRoutines.h"

#include <sys/stat.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

// Puts FileHandle through real files in a temporary folder and compares what comes back with the
// expected codes, texts and bytes. A handle is bound to a path, opened in one of two modes, read
// or written in blocks and closed. With checking on, a failing step raises EInOutError; with
// checking off, its code stays in the handle until takeError fetches it. The sharing test depends
// on order, since its refusals hold only while the first handle is still open.
class FileRoutinesTest : public TempFolder {};

// Returns 0 when the open succeeds. The handle is local, so a file opened here is held no longer
// than the call; otherwise the next open of the same path would get 32.
int codeOfOpen(const std::string& path, OpenMode mode) {
    FileHandle file;
    file.bind(path);
    try {
        file.open(mode);
    } catch (const EInOutError& e) {
        return e.code();
    }
    return 0;
}

TEST_F(FileRoutinesTest, FailedOpensGiveTheirCodeAndText) {
    writeBytes(path("readonly"), {1, 2, 3});
    ::chmod(path("readonly").c_str(), 0444);
    std::filesystem::create_directory(path("folder"));
    writeBytes(path("plain"), {1});
    struct Case {
        std::string name;
        OpenMode mode;
        int code;
        const char* text;
    } cases[] = {
        {"missing", OpenMode::OpenExisting, 2, "Datei nicht gefunden"},
        {"nofolder/x", OpenMode::OpenExisting, 3, "Ungültiger Dateiname"},
        {"nofolder/x", OpenMode::CreateOrTruncate, 3, "Ungültiger Dateiname"},
        {"plain/x", OpenMode::CreateOrTruncate, 3, "Ungültiger Dateiname"},
        // No write bit at all: read-only also for root, who runs these tests.
        {"readonly", OpenMode::OpenExisting, 5, "Dateizugriff verweigert"},
        {"readonly", OpenMode::CreateOrTruncate, 5, "Dateizugriff verweigert"},
        {"folder", OpenMode::OpenExisting, 5, "Dateizugriff verweigert"},
        {"folder", OpenMode::CreateOrTruncate, 5, "Dateizugriff verweigert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileHandle file;
        file.bind(path(c.name));
        try {
            file.open(c.mode);
            ADD_FAILURE() << "opened";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
        // A failed open must leave the handle closed, not half open.
        EXPECT_FALSE(file.isOpen());
    }
    // CreateOrTruncate was among the refused opens, so the refusal has to come before the file is
    // emptied.
    EXPECT_EQ(readBytes(path("readonly")), (Bytes{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(FileRoutinesTest, CreateOrTruncateEmptiesOrCreatesAndOpenExistingKeeps) {
    writeBytes(path("old"), {9, 9, 9});
    EXPECT_EQ(codeOfOpen(path("old"), OpenMode::OpenExisting), 0);
    EXPECT_EQ(readBytes(path("old")), (Bytes{9, 9, 9}));
    // Succeeds only because the handle of the open two lines up is already gone.
    EXPECT_EQ(codeOfOpen(path("old"), OpenMode::CreateOrTruncate), 0);
    EXPECT_TRUE(readBytes(path("old")).empty());
    EXPECT_EQ(codeOfOpen(path("new"), OpenMode::CreateOrTruncate), 0);
    EXPECT_TRUE(std::filesystem::exists(path("new")));
    EXPECT_EQ(std::filesystem::file_size(path("new")), 0u);
}

TEST_F(FileRoutinesTest, BlocksGoThroughInOrderWithSizeAndShortLastRead) {
    // 3145733 bytes: 1536 full blocks of 2048 and a last one of 5.
    const Bytes data = randomBytes(3 * (1 << 20) + 5, 1); // crosses the read-ahead pieces
    FileHandle out;
    out.bind(path("f"));
    out.open(OpenMode::CreateOrTruncate);
    for (std::size_t p = 0; p < data.size(); p += 2048)
        out.write(data.data() + p, std::min<std::size_t>(2048, data.size() - p));
    // Asked before the close, so bytes written but still gathered in the handle must count too.
    EXPECT_EQ(out.size(), static_cast<std::int64_t>(data.size()));
    out.close();
    EXPECT_EQ(readBytes(path("f")), data);

    FileHandle in;
    in.bind(path("f"));
    in.open(OpenMode::OpenExisting);
    Bytes back;
    std::uint8_t block[2048];
    std::size_t n;
    // The first short read ends the loop, here with n = 5, and its bytes are appended below. Had
    // the length been a multiple of 2048, that read would give 0 and append nothing.
    while ((n = in.read(block, sizeof block)) == sizeof block)
        back.insert(back.end(), block, block + n);
    back.insert(back.end(), block, block + n);
    EXPECT_EQ(n, data.size() % 2048);
    EXPECT_EQ(back, data);
    // Reading again at the end gives 0 and raises nothing.
    EXPECT_EQ(in.read(block, sizeof block), 0u);
    in.close();
}

TEST_F(FileRoutinesTest, RecordSizeCountsWholeRecords) {
    writeBytes(path("f"), Bytes(300, 7));
    FileHandle file;
    file.bind(path("f"));
    file.open(OpenMode::OpenExisting, 128);
    // 300 / 128 is 2, with 44 bytes left over that count as no record. The read below asks for 3
    // records and likewise reports 2, in records and not in bytes.
    EXPECT_EQ(file.size(), 2);
    std::uint8_t block[3 * 128];
    EXPECT_EQ(file.read(block, 3), 2u);
    file.close();
}

TEST_F(FileRoutinesTest, WithCheckingOffTheCodeWaitsAndLaterStepsDoNothing) {
    FileHandle file;
    EXPECT_EQ(OpenExistingUnchecked(file, path("missing")), 2);
    EXPECT_FALSE(file.isOpen());
    // Checking is on again for the caller's next steps: a failing step raises.
    EXPECT_THROW(file.open(OpenMode::OpenExisting), EInOutError);

    file.setChecking(false);
    file.open(OpenMode::OpenExisting);
    std::uint8_t block[16];
    EXPECT_EQ(file.read(block, sizeof block), 0u); // skipped: the open's code is unread
    // Taking the code also clears it, so the second call gives 0.
    EXPECT_EQ(file.takeError(), 2);
    EXPECT_EQ(file.takeError(), 0);
    EXPECT_EQ(file.size(), 0);
    EXPECT_EQ(file.takeError(), 103); // a step on a handle that is not open
    file.setChecking(true);
    try {
        file.close();
        ADD_FAILURE() << "closed a handle that was not open";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), 103);
        EXPECT_STREQ(e.what(), "I/O-Fehler 103");
    }

    // The same handle is used again after its failures: none of them may linger.
    writeBytes(path("there"), {1, 2});
    EXPECT_EQ(OpenExistingUnchecked(file, path("there")), 0);
    EXPECT_EQ(file.size(), 2);
    file.close();
}

// Another open for writing of a file that one of our handles holds fails with 32 and empties
// nothing, whichever path it takes to the file.
TEST_F(FileRoutinesTest, AnOpenFileIsSharedForReadingOnly) {
    std::filesystem::create_directory(path("sub"));
    writeBytes(path("held"), {1, 2, 3, 4});
    // A second name for the same inode: comparing path texts, even resolved ones, would not show
    // that the file is held.
    std::filesystem::create_hard_link(path("held"), path("hardlink"));
    std::filesystem::create_symlink(path("held"), path("symlink"));
    FileHandle holder;
    holder.bind(path("held"));
    holder.open(OpenMode::OpenExisting);

    const std::string others[] = {path("held"), path("hardlink"), path("symlink"),
                                  path("sub/../held"), m_dir + "//./held"};
    for (const auto& other : others) {
        for (const OpenMode mode : {OpenMode::OpenExisting, OpenMode::CreateOrTruncate}) {
            SCOPED_TRACE(other);
            FileHandle file;
            file.bind(other);
            try {
                file.open(mode);
                ADD_FAILURE() << "opened a held file";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.code(), 32);
                EXPECT_STREQ(e.what(), "I/O-Fehler 32");
            }
        }
    }
    EXPECT_EQ(readBytes(path("held")), (Bytes{1, 2, 3, 4})); // readers are not kept out

    // Another running copy of the program is kept out the same way.
    const pid_t pid = ::fork();
    // _exit ends the child without running destructors or further tests, and hands the code over
    // as exit status, where 32 fits into the 8 bits.
    if (pid == 0)
        ::_exit(codeOfOpen(path("symlink"), OpenMode::CreateOrTruncate));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 32);
    EXPECT_EQ(readBytes(path("held")), (Bytes{1, 2, 3, 4}));

    holder.close();
    // The hold ends with the close, also for the other name.
    EXPECT_EQ(codeOfOpen(path("hardlink"), OpenMode::OpenExisting), 0);
}

TEST_F(FileRoutinesTest, AFullDiskShowsAtTheWriteOrAtTheLatestAtClose) {
    FileHandle file;
    file.bind("/dev/full");
    file.open(OpenMode::CreateOrTruncate);
    const Bytes block(2048, 1);
    // Stays 0 if nothing is raised, and the check after the block then fails.
    int code = 0;
    try {
        // Gathered writes reach the system in large pieces; the close hands over the rest.
        for (int i = 0; i < 1024; ++i)
            file.write(block.data(), block.size());
        file.close();
    } catch (const EInOutError& e) {
        code = e.code();
        EXPECT_STREQ(e.what(), "I/O-Fehler 112");
    }
    EXPECT_EQ(code, 112);
    // The failure may have come from a write, with the handle still open, or from the close
    // itself. With checking off, this close raises in neither case, and takeError discards
    // whatever code it leaves.
    file.setChecking(false);
    file.close();
    file.takeError();
    EXPECT_FALSE(file.isOpen());
}

} // namespace
