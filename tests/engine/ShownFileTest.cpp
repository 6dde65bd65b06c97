// Reading a file to show it: only regular files, never waiting, the start of the file and
// whether it goes on.

#include "engine/ShownFile.h"
#include "EngineFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvaran::enginetest {

using ShownFileTest = TempFolder;

// The buffer holds eight bytes; a file of eight says nothing more, a file of nine goes on.
TEST_F(ShownFileTest, ReadsTheStartOfARegularFileAndTellsWhetherItGoesOn) {
    const Bytes nine = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    const struct {
        std::size_t size;
        std::size_t length;
        bool more;
    } cases[] = {{0, 0, false}, {3, 3, false}, {7, 7, false}, {8, 8, false}, {9, 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        writeBytes(path("f"), Bytes(nine.begin(), nine.begin() + static_cast<long>(c.size)));
        // Through a link too: it is the file it leads to that counts.
        std::filesystem::remove(path("link"));
        std::filesystem::create_symlink(path("f"), path("link"));
        for (const std::string& name : {path("f"), path("link")}) {
            std::string buffer(8, '\0');
            const FileHead head = ReadFileHead(name, buffer);
            ASSERT_EQ(head.open, ShowOpen::Opened);
            EXPECT_EQ(head.length, c.length);
            EXPECT_EQ(head.more, c.more);
            EXPECT_EQ(buffer.substr(0, head.length), std::string("abcdefghi").substr(0, c.length));
        }
    }
}

// What is no regular file is not read, a pipe without a writer included (a read of it would
// wait for ever); what cannot be opened fails. Neither holds a descriptor afterwards.
TEST_F(ShownFileTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
    std::filesystem::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(path("missing"), path("dangling"));
    const struct {
        std::string path;
        ShowOpen open;
    } cases[] = {
        {path("folder"), ShowOpen::NoFile},   {path("pipe"), ShowOpen::NoFile},
        {"/dev/null", ShowOpen::NoFile},      {path("missing"), ShowOpen::Failed},
        {path("dangling"), ShowOpen::Failed}, {path("folder/missing"), ShowOpen::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Fd file;
        EXPECT_EQ(OpenToShow(c.path, file), c.open);
        EXPECT_EQ(file.get(), -1);
        char buffer[4];
        const FileHead head = ReadFileHead(c.path, buffer);
        EXPECT_EQ(head.open, c.open);
        EXPECT_EQ(head.length, 0u);
        EXPECT_FALSE(head.more);
    }
}

TEST_F(ShownFileTest, AnOpenedFileIsHeldAndKnownByEveryNameThatLeadsToIt) {
    writeBytes(path("f"), {1, 2});
    writeBytes(path("other"), {1, 2});
    std::filesystem::create_hard_link(path("f"), path("hard"));
    std::filesystem::create_symlink("f", path("soft"));
    Fd file;
    ASSERT_EQ(OpenToShow(path("f"), file), ShowOpen::Opened);
    ASSERT_GE(file.get(), 0);
    EXPECT_EQ(::fcntl(file.get(), F_GETFL) & O_ACCMODE, O_RDONLY);
    for (const char* name : {"f", "hard", "soft"})
        EXPECT_TRUE(IsFileAt(file.get(), path(name))) << name;
    for (const char* name : {"other", "missing"})
        EXPECT_FALSE(IsFileAt(file.get(), path(name))) << name;
    EXPECT_FALSE(IsFileAt(-1, path("f")));
}

} // namespace tolvaran::enginetest
