// How an in-place batch makes its files durable, decided by what their file system can do:
// the seam reports the file system's type, so no FUSE mount is needed.

#include "EngineFixture.h"
#include "SystemCallSeam.h"

#include "engine/Fd.h"
#include "engine/FileSystem.h"
#include "engine/InPlaceBatch.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <set>
#include <sys/stat.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

using FlushTest = TempFolder;

// Every byte inverted: the journal's content for the test.
void invertInto(InPlaceFile& file) {
    Bytes data(1 << 16);
    const ssize_t n = ::pread(file.descriptor(), data.data(), data.size(), 0);
    for (ssize_t i = 0; i < n; ++i)
        data[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(~data[static_cast<std::size_t>(i)]);
    file.write(data.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// A batch flushes its files with one syncfs per file system where that reaches the disk;
// where it does not (FUSE, or a type it does not know), each file is flushed by itself.
TEST_F(FlushTest, FilesOnAFileSystemThatSyncfsDoesNotReachAreFlushedEachByItself) {
    const struct {
        const char* name;
        long type;
        bool eachFlushed;
    } cases[] = {
        {"ext4", EXT4_SUPER_MAGIC, false},
        {"FUSE", FUSE_SUPER_MAGIC, true},
        {"unknown", 0x12345678, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HeldFile> files;
        std::vector<Bytes> plain;
        std::set<ino_t> inodes;
        for (std::uint32_t i = 0; i < 3; ++i) {
            std::string name = "f"; // not "f" + ...: a false alarm of GCC 12's -Wrestrict
            name += std::to_string(i);
            plain.push_back(randomBytes(1000, i));
            writeBytes(path(name), plain.back());
            files.push_back(HoldFileToCodeInPlace(path(name)));
            struct stat st {};
            ASSERT_EQ(::fstat(files.back().fd.get(), &st), 0);
            inodes.insert(st.st_ino);
        }
        std::set<ino_t> flushed;
        SetFileSystemType(c.type);
        SetBeforeFsync([&](int fd) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && inodes.count(st.st_ino))
                flushed.insert(st.st_ino);
            return 0;
        });
        const auto outcomes = CodeFilesInPlace(std::move(files), invertInto);
        SetBeforeFsync(nullptr);
        SetFileSystemType(0);
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(outcomes[i].state, InPlaceOutcome::State::Coded) << outcomes[i].message;
            std::string name = "f";
            name += std::to_string(i);
            Bytes coded = plain[i];
            for (auto& b : coded)
                b = static_cast<std::uint8_t>(~b);
            EXPECT_TRUE(readBytes(path(name)) == coded) << name;
        }
        EXPECT_EQ(flushed, c.eachFlushed ? inodes : std::set<ino_t>{});
    }
}

// What a file system can do follows from its type alone: memory file systems hold nothing
// through a power cut, yet have nothing to flush either.
TEST_F(FlushTest, AFileSystemsAbilitiesFollowFromItsType) {
    const struct {
        const char* name;
        long type;
        bool flushesWhole;
        bool inMemory;
    } cases[] = {
        {"ext4", EXT4_SUPER_MAGIC, true, false},
        {"tmpfs", TMPFS_MAGIC, true, true},
        {"ramfs", static_cast<long>(RAMFS_MAGIC), true, true},
        {"FUSE", FUSE_SUPER_MAGIC, false, false},
        {"unknown", 0x12345678, false, false},
    };
    writeBytes(path("f"), randomBytes(10, 1));
    const Fd fd(::open(path("f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFileSystemType(c.type);
        const auto abilities = ReadAbilitiesOf(fd.get());
        SetFileSystemType(0);
        ASSERT_TRUE(abilities.has_value());
        EXPECT_EQ(abilities->flushesWhole, c.flushesWhole);
        EXPECT_EQ(abilities->inMemory, c.inMemory);
    }
}

// A file system that cannot be asked is told apart from one without abilities, with its error;
// a caller that need not tell them apart gets the careful answer.
TEST_F(FlushTest, AFileSystemThatCannotBeAskedGivesNoAnswerAndItsError) {
    errno = 0;
    EXPECT_FALSE(ReadAbilitiesOf(path("missing")).has_value());
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(ReadAbilitiesOf(-1).has_value());
    EXPECT_EQ(errno, EBADF);
    const FileSystemAbilities careful = AbilitiesOf(-1);
    EXPECT_FALSE(careful.flushesWhole);
    EXPECT_FALSE(careful.inMemory);
    // By path and by descriptor, one file system gives one answer.
    writeBytes(path("f"), randomBytes(10, 1));
    const Fd fd(::open(path("f").c_str(), O_RDONLY | O_CLOEXEC));
    const auto byPath = ReadAbilitiesOf(path("f"));
    const auto byFd = ReadAbilitiesOf(fd.get());
    ASSERT_TRUE(byPath && byFd);
    EXPECT_EQ(byPath->flushesWhole, byFd->flushesWhole);
    EXPECT_EQ(byPath->inMemory, byFd->inMemory);
}

} // namespace
