// A batch's list in the cache folder: a file is known by its coded bytes, not its times; a
// block cut short by a kill neither hides what the list said nor what comes after it; lists
// of the previous format are still read by their old rule.
#include "EngineFixture.h"

#include "engine/BatchRecord.h"
#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/Journal.h"
#include "engine/Paths.h"
#include "engine/TrustedFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

class BatchRecordTest : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        for (const char* name : {"XDG_CACHE_HOME", "TMPDIR"}) {
            const char* value = std::getenv(name);
            m_environment.emplace_back(name,
                                       value ? std::optional<std::string>(value) : std::nullopt);
        }
        std::filesystem::create_directories(path("cache/tolvaran"));
        std::filesystem::permissions(path("cache/tolvaran"), std::filesystem::perms::owner_all);
        std::filesystem::create_directory(path("tmp"));
        std::filesystem::create_directory(path("w"));
        ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        ::setenv("TMPDIR", path("tmp").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : m_environment)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        TempFolder::TearDown();
    }

    // The path of the list of the folder "w".
    std::string listPath() const {
        struct stat st {};
        EXPECT_EQ(::stat(path("w").c_str(), &st), 0);
        return path("cache/tolvaran/") + NameElsewhere(st.st_dev, st.st_ino, "w", kBatchSuffix);
    }

    // A batch in a child that notes `file` as coded and is then ended as by a kill.
    static void killedAfterNoting(BatchDirection direction, const std::string& folder,
                                  const std::string& file) {
        const pid_t child = ::fork();
        if (child == 0) {
            BatchRecords records(direction);
            const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            if (const auto coded = CodedFileOf(fd.get(), file))
                records.add(folder, {*coded});
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }

    static void setTimes(const std::string& file, std::time_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_environment;
};

TEST_F(BatchRecordTest, a_file_is_known_by_its_coded_bytes_and_a_torn_block_is_cut_away) {
    const std::string a = path("w/a.bin"), b = path("w/b.bin");
    writeBytes(a, randomBytes(200'000, 1)); // sampled, not read whole
    writeBytes(b, randomBytes(300, 2));
    killedAfterNoting(BatchDirection::Encrypt, path("w"), a);

    // Other times, as a file system that does not keep them shows after a power cut.
    setTimes(a, 1'000'000'000);
    const auto named = CodedByInterruptedBatch(a);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->direction, BatchDirection::Encrypt);
    EXPECT_FALSE(CodedByInterruptedBatch(b));

    // A kill while the next block was appended leaves a piece of it.
    {
        std::ofstream list(listPath(), std::ios::binary | std::ios::app);
        list << std::string("TOLVBAT2\x02\x00\x00", 11);
    }
    EXPECT_TRUE(CodedByInterruptedBatch(a));
    // The next batch there cuts the piece away: what it notes is read after the old blocks.
    killedAfterNoting(BatchDirection::Decrypt, path("w"), b);
    EXPECT_TRUE(CodedByInterruptedBatch(a));
    const auto second = CodedByInterruptedBatch(b);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->direction, BatchDirection::Decrypt);

    // Its first or its last byte changed: no longer the file the list names.
    const Bytes bytes = readBytes(a);
    for (const std::size_t at : {std::size_t{0}, bytes.size() - 1}) {
        Bytes changed = bytes;
        changed[at] ^= 1;
        writeBytes(a, changed);
        EXPECT_FALSE(CodedByInterruptedBatch(a)) << at;
    }
}

// A list left by the previous version (blocks "TOLVBTCH", files known by their times to the
// nanosecond) still names its files while their times are as it says.
TEST_F(BatchRecordTest, a_list_of_the_previous_format_is_read_by_its_old_rule) {
    const std::string file = path("w/alt.txt");
    writeBytes(file, randomBytes(500, 3));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    std::string block("TOLVBTCH", 8);
    PutNumber(block, 1, 4); // one file
    PutNumber(block, 1, 4); // encrypted
    PutJournalFile(block, JournalFileOf(st, ResolvePath(file)));
    PutNumber(block, ChecksumOf(block), 8);
    {
        std::ofstream list(listPath(), std::ios::binary);
        list << block;
    }
    ASSERT_EQ(::chmod(listPath().c_str(), 0600), 0);

    const auto named = CodedByInterruptedBatch(file);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->direction, BatchDirection::Encrypt);
    setTimes(file, 1'000'000'000);
    EXPECT_FALSE(CodedByInterruptedBatch(file));
}

} // namespace
