// Loading a file into the work buffer and saving it: block counts, when each file is touched,
// and what every failure leaves behind.

#include "EngineFixture.h"

#include "engine/BlockTransfer.h"
#include "engine/Errors.h"
#include "engine/Memory.h"
#include "engine/WorkBuffer.h"

#include <sys/stat.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

class WorkBufferTest : public TempFolder {
  protected:
    void TearDown() override {
        CloseWorkFiles();
        TempFolder::TearDown();
    }
};

// Stands in for a file routine and notes every block asked for and moved.
struct RecordingFile {
    Bytes content;
    std::size_t position = 0;
    std::vector<std::size_t> requested, moved;

    std::size_t read(std::uint8_t* data, std::size_t count) {
        const std::size_t n = std::min(count, content.size() - position);
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(position), n, data);
        position += n;
        requested.push_back(count);
        moved.push_back(n);
        return n;
    }
    std::size_t write(const std::uint8_t* data, std::size_t count) {
        content.insert(content.end(), data, data + count);
        requested.push_back(count);
        moved.push_back(count);
        return count;
    }
};

TEST_F(WorkBufferTest, BlockRequestsForEverySize) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> reads, writes;
    } cases[] = {
        {0, {0}, {}},
        {1, {1}, {1}},
        {2048, {2048, 0}, {2048}},
        {2049, {2048, 1}, {2048, 1}},
        {4096, {2048, 2048, 0}, {2048, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        RecordingFile in;
        in.content = randomBytes(c.size, static_cast<std::uint32_t>(c.size));
        Bytes buffer(c.size + kTransferBlock);
        EXPECT_EQ(ReadBlocks(in, buffer.data(), c.size), c.size);
        EXPECT_EQ(in.moved, c.reads);
        EXPECT_EQ(in.requested, std::vector<std::size_t>(c.reads.size(), kTransferBlock));

        RecordingFile out;
        WriteBlocks(out, buffer.data(), c.size);
        EXPECT_EQ(out.moved, c.writes);
        EXPECT_EQ(out.requested, c.writes);
        EXPECT_EQ(out.content, in.content);
    }
}

TEST_F(WorkBufferTest, LoadAndSaveMoveEveryByte) {
    for (const std::size_t size : {0u, 1u, 2048u, 2049u, 3u * 1024 * 1024 + 7}) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (inPlace ? " in place" : " two files"));
            const Bytes data = randomBytes(size, static_cast<std::uint32_t>(size));
            const std::string source = path(std::to_string(size) + ".src");
            const std::string target = inPlace ? source : path(std::to_string(size) + ".dst");
            writeBytes(source, data);
            LoadWorkBuffer(source, target);
            EXPECT_EQ(LastIndex, static_cast<std::int64_t>(size) - 1);
            ASSERT_EQ(WorkBuffer.size(), size);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), WorkBuffer.data()));
            for (auto& b : WorkBuffer.bytes())
                b = static_cast<std::uint8_t>(b ^ 0x5A);
            SaveWorkBuffer(source, target, Direction::Encode);

            Bytes expected = data;
            for (auto& b : expected)
                b = static_cast<std::uint8_t>(b ^ 0x5A);
            EXPECT_TRUE(readBytes(target) == expected);
            if (!inPlace) {
                EXPECT_TRUE(readBytes(source) == data);
            }
            EXPECT_FALSE(heldByUs(source));
            EXPECT_FALSE(heldByUs(target));
        }
    }
    // Nothing but the files themselves is left in the folder: no journal.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 10);
}

// The old target stays whole until the save puts the complete new one in its place; the new
// content has no name in the folder meanwhile.
TEST_F(WorkBufferTest, TwoFilesTargetKeepsItsContentUntilTheSaveInPlaceTheSourceToo) {
    writeBytes(path("src"), {1, 2, 3});
    writeBytes(path("dst"), {7, 7, 7, 7, 7});
    LoadWorkBuffer(path("src"), path("dst"));
    EXPECT_EQ(readBytes(path("dst")), (Bytes{7, 7, 7, 7, 7}));
    EXPECT_EQ(readBytes(path("src")), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2);
    SaveWorkBuffer(path("src"), path("dst"), Direction::Encode);
    EXPECT_EQ(readBytes(path("dst")), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2);

    LoadWorkBuffer(path("src"), path("src"));
    EXPECT_EQ(readBytes(path("src")), (Bytes{1, 2, 3}));
    WorkBuffer.data()[0] = 9;
    SaveWorkBuffer(path("src"), path("src"), Direction::Encode);
    EXPECT_EQ(readBytes(path("src")), (Bytes{9, 2, 3}));
}

TEST_F(WorkBufferTest, PathsThatDifferOnlyInCaseAreTwoFiles) {
    writeBytes(path("Brief"), {1, 2, 3});
    LoadWorkBuffer(path("Brief"), path("brief"));
    SaveWorkBuffer(path("Brief"), path("brief"), Direction::Encode);
    EXPECT_EQ(readBytes(path("brief")), (Bytes{1, 2, 3}));
    EXPECT_EQ(readBytes(path("Brief")), (Bytes{1, 2, 3}));
}

TEST_F(WorkBufferTest, AnInPlaceSourceThatIsALinkStaysALink) {
    writeBytes(path("real"), {1, 2, 3});
    std::filesystem::create_symlink(path("real"), path("link"));
    ::chmod(path("real").c_str(), 0640);
    LoadWorkBuffer(path("link"), path("link"));
    WorkBuffer.data()[1] = 8;
    SaveWorkBuffer(path("link"), path("link"), Direction::Encode);
    EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
    EXPECT_EQ(readBytes(path("real")), (Bytes{1, 8, 3}));
    struct stat st {};
    ASSERT_EQ(::stat(path("real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Each failing load leaves the source as it was, creates nothing, and holds no file open.
TEST_F(WorkBufferTest, AFailedLoadReportsItsErrorAndChangesNothing) {
    writeBytes(path("src"), {1, 2, 3});
    writeBytes(path("readonly"), {4, 5});
    ::chmod(path("readonly").c_str(), 0444);
    std::filesystem::create_hard_link(path("src"), path("alias"));
    struct Case {
        std::string source, target;
        int code;
        const char* text;
    } cases[] = {
        {"src", "nofolder/dst", 3, "Ungültiger Dateiname"},
        {"src", "readonly", 5, "Dateizugriff verweigert"},
        {"missing", "dst", 2, "Datei nicht gefunden"},
        // The open source under another path: sharing keeps both files as they are.
        {"src", "alias", 32, "I/O-Fehler 32"},
        {"alias", "../" + std::filesystem::path(m_dir).filename().string() + "/src", 32,
         "I/O-Fehler 32"},
        // A source that may only be read is not coded in place.
        {"readonly", "readonly", 5, "Dateizugriff verweigert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        try {
            LoadWorkBuffer(path(c.source), path(c.target));
            ADD_FAILURE() << "loaded";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(readBytes(path("src")), (Bytes{1, 2, 3}));
        EXPECT_EQ(readBytes(path("readonly")), (Bytes{4, 5}));
        EXPECT_FALSE(std::filesystem::exists(path("dst")));
        EXPECT_FALSE(heldByUs(path("src")));
    }
}

// A full disk while the target is written: two files leave the old target as it was, never
// half-written; in place the source keeps its content. The child's files may not exceed
// 1.5 MiB, so its writes of a 3 MiB file fail after some have gone through.
TEST_F(WorkBufferTest, AFullDiskDuringTheSaveLosesNothing) {
    const Bytes data = randomBytes(3 * (1 << 20), 3); // more than one gathered piece
    writeBytes(path("src"), data);
    writeBytes(path("dst"), {1});
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "two files");
        const std::string target = inPlace ? path("src") : path("dst");
        const int result = inChildWithFileLimit(3 << 19, [&] {
            try {
                LoadWorkBuffer(path("src"), target);
                for (auto& b : WorkBuffer.bytes())
                    b = static_cast<std::uint8_t>(~b);
                SaveWorkBuffer(path("src"), target, Direction::Encode);
            } catch (const EInOutError& e) {
                const bool held = heldByUs(path("src")) || heldByUs(target);
                return e.code() == 112 && std::string(e.what()) == "I/O-Fehler 112" && !held ? 0
                                                                                             : 1;
            }
            return 2;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(readBytes(path("src")), data);
        EXPECT_EQ(readBytes(path("dst")), (Bytes{1}));
    }
    // Nothing left beside the source.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

// A device is no file to put a new content in the place of: refused at the load, as the
// companion refuses it.
TEST_F(WorkBufferTest, ATargetThatIsADeviceIsRefusedAndTheSourceStays) {
    writeBytes(path("src"), {1, 2, 3});
    std::filesystem::create_symlink("/dev/full", path("full"));
    try {
        LoadWorkBuffer(path("src"), path("full"));
        ADD_FAILURE() << "loaded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), IoCode::AccessDenied);
    }
    EXPECT_EQ(readBytes(path("src")), (Bytes{1, 2, 3}));
    EXPECT_FALSE(heldByUs(path("src")));
}

// A file that may be read but not written is a source for another file; a new target takes
// the source's permission bits, an existing one keeps its own.
TEST_F(WorkBufferTest, AReadOnlySourceCodesIntoAnotherFileAndTargetsKeepTheirModes) {
    writeBytes(path("src"), {1, 2, 3});
    ::chmod(path("src").c_str(), 0440);
    writeBytes(path("old"), {9});
    ::chmod(path("old").c_str(), 0604);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const char* target : {"new", "old"}) {
        SCOPED_TRACE(target);
        LoadWorkBuffer(path("src"), path(target));
        SaveWorkBuffer(path("src"), path(target), Direction::Encode);
        EXPECT_EQ(readBytes(path(target)), (Bytes{1, 2, 3}));
        EXPECT_FALSE(heldByUs(path("src")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0440u & ~mask);
    ASSERT_EQ(::stat(path("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// Loads in a child whose address space or data segment may grow only a little beyond what it
// holds now, as `prlimit --as` or `--data` sets it; returns the child's verdict.
int loadUnderLimit(int resource, const std::string& source, const std::string& target) {
    return inChildWithFileLimit(RLIM_INFINITY, [&] {
        std::ifstream status("/proc/self/status");
        const std::string key = resource == RLIMIT_AS ? "VmSize:" : "VmData:";
        std::string word;
        rlim_t held = 0;
        while (status >> word)
            if (word == key && status >> held)
                break;
        const rlim_t room = rlim_t{256} << 20;
        const rlimit limit{held * 1024 + room, held * 1024 + room};
        if (held == 0 || ::setrlimit(resource, &limit) != 0)
            return 3;
        if (UsableMemory() > room)
            return 4;
        try {
            LoadWorkBuffer(source, target);
        } catch (const EOutOfMemory&) {
            return heldByUs(source) ? 5 : 0;
        }
        return 6;
    });
}

// The memory is asked before it is taken: a file that does not fit is refused with the
// out-of-memory error, and the target stays as it was.
TEST_F(WorkBufferTest, AFileBeyondTheMemoryLimitsIsRefusedBeforeAnythingIsTouched) {
    writeBytes(path("dst"), {7, 7});
    writeBytes(path("big"), {});
    // Sparse: takes no disk.
    std::filesystem::resize_file(path("big"), std::uintmax_t{512} << 20);
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        SCOPED_TRACE(resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA");
        EXPECT_EQ(loadUnderLimit(resource, path("big"), path("dst")), 0);
        EXPECT_EQ(readBytes(path("dst")), (Bytes{7, 7}));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2);
}

// A file larger than the machine's memory is refused before the target loses anything, also
// where the system would promise any amount.
TEST_F(WorkBufferTest, AFileTooLargeForMemoryLeavesTheTargetAsItWas) {
    writeBytes(path("dst"), {7, 7});
    writeBytes(path("huge"), {});
    // Sparse: takes no disk, but far more than this machine's memory.
    std::filesystem::resize_file(path("huge"), std::uintmax_t{1} << 43);
    try {
        LoadWorkBuffer(path("huge"), path("dst"));
        ADD_FAILURE() << "loaded";
    } catch (const EOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "Speicher reicht nicht aus");
    }
    EXPECT_EQ(readBytes(path("dst")), (Bytes{7, 7}));
    EXPECT_FALSE(heldByUs(path("huge")));
}

TEST_F(WorkBufferTest, ASecondLoadReplacesTheBufferAndRebindsBothFiles) {
    writeBytes(path("a"), Bytes(5000, 1));
    writeBytes(path("b"), {2, 2});
    LoadWorkBuffer(path("a"), path("a.out"));
    SaveWorkBuffer(path("a"), path("a.out"), Direction::Encode);
    LoadWorkBuffer(path("b"), path("b.out"));
    EXPECT_EQ(LastIndex, 1);
    SaveWorkBuffer(path("b"), path("b.out"), Direction::Encode);
    EXPECT_EQ(readBytes(path("b.out")), (Bytes{2, 2}));
    EXPECT_EQ(std::filesystem::file_size(path("a.out")), 5000u);
}

} // namespace
