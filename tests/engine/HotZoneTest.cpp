// The moving hot zone: a large file coded in place with one write per byte, and the recovery
// of a run that ended between zones, in a zone, or with a damaged sector or record.

#include "EngineFixture.h"

#include "engine/Coding.h"
#include "engine/HotZone.h"
#include "engine/ShellWords.h"
#include "tests/support/SmallDisk.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvaran::enginetest {
namespace {

// Small zones, so that a file of a few kilobytes has several: 8 sectors, 2 checked after.
const ZoneLayout kSmall{4096, 1024};
constexpr const char* kCode = "Geheimnis";
constexpr const char* kWrongCodeText =
    "Code oder Schlüssel-Tiefe passen nicht zu dem unterbrochenen Lauf; nichts wurde geändert";

Bytes coded(Bytes bytes, Direction direction, const char* code = kCode, std::uint64_t depth = 1) {
    PassCoder(code, direction, depth).apply(bytes, 0);
    return bytes;
}

class HotZoneTest : public TempFolder {
  protected:
    std::string file() const { return path(m_name); }
    std::string record() const { return path("." + m_name + ".tolvaran-zone"); }

    // Codes the file through small zones; the zone numbered `stopAt` is never read, as if the
    // run ended while the zone before it was flushed. True when the run ended that way.
    bool codeStoppingAt(Direction direction, std::size_t stopAt = SIZE_MAX) {
        const int fd = ::open(file().c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const PassCoder coder(kCode, direction, 1);
        std::size_t zone = 0;
        bool stopped = false;
        try {
            CodeThroughHotZone(
                fd, file(), direction,
                [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                    if (zone++ == stopAt)
                        throw EInOutError(IoCode::DiskFull);
                    EXPECT_EQ(ReadAllAt(fd, out.data(), out.size(), static_cast<off_t>(offset)),
                              static_cast<ssize_t>(out.size()));
                    coder.apply(out, offset);
                },
                {}, kSmall);
        } catch (const EPartlyCoded& e) {
            stopped = true;
            m_message = e.what();
            EXPECT_NE(m_message.find("recover"), std::string::npos) << m_message;
        }
        ::close(fd);
        return stopped;
    }

    void corrupt(const std::string& at, std::uint64_t offset, std::size_t count) {
        const int fd = ::open(at.c_str(), O_RDWR | O_CLOEXEC);
        const Bytes junk = randomBytes(count, 99);
        ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(count));
        ::close(fd);
    }

    // Puts the plain bytes of [offset, offset + count) back, as if they were never written.
    void unwrite(const Bytes& plain, std::uint64_t offset, std::size_t count) {
        const int fd = ::open(file().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, plain.data() + offset, count, static_cast<off_t>(offset)),
                  static_cast<ssize_t>(count));
        ::close(fd);
    }

    bool recordExists() const { return std::filesystem::exists(record()); }

    std::string m_name = "gross.bin";
    std::string m_message; // of the last run that ended partly coded
};

TEST_F(HotZoneTest, CodesEveryByteOnceAndLeavesNoRecord) {
    for (const Direction direction : {Direction::Encode, Direction::Decode})
        for (const std::size_t size : {1u, 511u, 4096u, 4097u, 10000u, 3u * 4096u}) {
            const Bytes plain = randomBytes(size, static_cast<std::uint32_t>(size));
            writeBytes(file(), plain);
            EXPECT_FALSE(codeStoppingAt(direction)) << size;
            EXPECT_EQ(readBytes(file()), coded(plain, direction)) << size;
            EXPECT_FALSE(recordExists()) << size;
        }
}

// Ended between zones: the zone before is coded and flushed, its record still stands and every
// sector of that zone already matches; the code is proved on the plain sectors after it.
TEST_F(HotZoneTest, RecoveryChecksCodeAndDepthBeforeItWritesAndThenFinishes) {
    for (const Direction direction : {Direction::Encode, Direction::Decode})
        for (const std::size_t stopAt : {1u, 2u, 3u}) {
            const Bytes plain = randomBytes(15000, static_cast<std::uint32_t>(stopAt));
            writeBytes(file(), plain);
            ASSERT_TRUE(codeStoppingAt(direction, stopAt));
            ASSERT_TRUE(recordExists());
            struct stat st {};
            ASSERT_EQ(::stat(record().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            const Bytes interrupted = readBytes(file());

            for (const auto& [code, depth] :
                 {std::pair<const char*, int>{"Geheimnix", 1}, {kCode, 2}, {kCode, 3}}) {
                ZoneRecovery wrong(file());
                ASSERT_EQ(wrong.state(), ZoneRecovery::State::NeedsCode);
                EXPECT_EQ(wrong.direction(), direction);
                const ZoneRecovery::Result result = wrong.finish(code, depth);
                EXPECT_FALSE(result.finished);
                EXPECT_EQ(result.text, kWrongCodeText) << code << " " << depth;
                EXPECT_EQ(readBytes(file()), interrupted);
                EXPECT_TRUE(recordExists());
            }
            ZoneRecovery right(file());
            const ZoneRecovery::Result result = right.finish(kCode, 1);
            EXPECT_TRUE(result.finished) << result.text;
            EXPECT_EQ(readBytes(file()), coded(plain, direction)) << stopAt;
            EXPECT_FALSE(recordExists());
            EXPECT_EQ(ZoneRecovery(file()).state(), ZoneRecovery::State::None);
        }
}

// Ended in a zone: some of its sectors written, others not, in any order the disk chose.
TEST_F(HotZoneTest, RecoveryKeepsWrittenSectorsAndCodesTheOthers) {
    const Bytes plain = randomBytes(4 * 4096 + 700, 7);
    writeBytes(file(), plain);
    ASSERT_TRUE(codeStoppingAt(Direction::Encode, 3)); // the record is zone 2's
    unwrite(plain, 2 * 4096, 512);                     // its first sector never arrived
    unwrite(plain, 2 * 4096 + 5 * 512, 3 * 512);       // nor its last three
    ZoneRecovery recovery(file());
    ASSERT_EQ(recovery.state(), ZoneRecovery::State::NeedsCode);
    const ZoneRecovery::Result result = recovery.finish(kCode, 1);
    EXPECT_TRUE(result.finished) << result.text;
    EXPECT_EQ(readBytes(file()), coded(plain, Direction::Encode));
    EXPECT_FALSE(recordExists());
}

TEST_F(HotZoneTest, ASectorThatMatchesNeitherIsNamedAndNotWritten) {
    const Bytes plain = randomBytes(4 * 4096, 8);
    writeBytes(file(), plain);
    ASSERT_TRUE(codeStoppingAt(Direction::Encode, 2)); // the record is zone 1's
    unwrite(plain, 4096, 4096);                        // none of zone 1 arrived...
    corrupt(file(), 4096 + 3 * 512, 512);              // ...and one sector is garbled
    const Bytes before = readBytes(file());
    ZoneRecovery recovery(file());
    ASSERT_EQ(recovery.state(), ZoneRecovery::State::NeedsCode);
    const ZoneRecovery::Result result = recovery.finish(kCode, 1);
    EXPECT_FALSE(result.finished);
    EXPECT_NE(result.text.find("ab Byte " + std::to_string(4096 + 3 * 512)), std::string::npos)
        << result.text;
    const Bytes after = readBytes(file());
    const Bytes expected = coded(plain, Direction::Encode);
    EXPECT_TRUE(std::equal(after.begin() + 4096 + 3 * 512, after.begin() + 4096 + 4 * 512,
                           before.begin() + 4096 + 3 * 512));
    EXPECT_TRUE(
        std::equal(after.begin() + 4096, after.begin() + 4096 + 3 * 512, expected.begin() + 4096));
    EXPECT_TRUE(recordExists());
}

// A power cut while the next slot was written: it is torn, and the slot before still counts.
TEST_F(HotZoneTest, ATornSlotLeavesTheOneBeforeInForce) {
    const Bytes plain = randomBytes(5 * 4096, 9);
    writeBytes(file(), plain);
    ASSERT_TRUE(codeStoppingAt(Direction::Encode, 3)); // slots hold zones 1 and 2
    unwrite(plain, 2 * 4096, 4096); // zone 2 is only written once its slot is durable
    const std::uint64_t slotBytes = (std::filesystem::file_size(record()) - 512) / 2;
    corrupt(record(), 512 + 0 * slotBytes + 100, 16); // zone 2's slot: sequence 2, slot 0
    ZoneRecovery recovery(file());
    ASSERT_EQ(recovery.state(), ZoneRecovery::State::NeedsCode);
    const ZoneRecovery::Result result = recovery.finish(kCode, 1);
    EXPECT_TRUE(result.finished) << result.text;
    EXPECT_EQ(readBytes(file()), coded(plain, Direction::Encode));
}

TEST_F(HotZoneTest, ADamagedRecordIsKeptAndNothingIsWritten) {
    const Bytes plain = randomBytes(5 * 4096, 10);
    writeBytes(file(), plain);
    ASSERT_TRUE(codeStoppingAt(Direction::Encode, 3)); // slot 0: zone 2, slot 1: zone 1
    const std::uint64_t slotBytes = (std::filesystem::file_size(record()) - 512) / 2;
    const Bytes kept = readBytes(record());
    const struct {
        std::vector<std::uint64_t> damaged;
        ZoneRecovery::State state;
    } cases[] = {
        {{20}, ZoneRecovery::State::Refused},                             // the header
        {{512 + 60, 512 + slotBytes + 60}, ZoneRecovery::State::Refused}, // both slots
        // The latest slot: the one before it speaks of a zone already passed.
        {{512 + 60}, ZoneRecovery::State::NeedsCode},
    };
    for (const auto& c : cases) {
        writeBytes(record(), kept);
        for (const std::uint64_t at : c.damaged)
            corrupt(record(), at, 8);
        const Bytes before = readBytes(file());
        ZoneRecovery recovery(file());
        EXPECT_EQ(recovery.state(), c.state) << c.damaged[0];
        const ZoneRecovery::Result result = recovery.finish(kCode, 1);
        EXPECT_FALSE(result.finished);
        EXPECT_NE(result.text.find(record()), std::string::npos) << result.text;
        EXPECT_EQ(readBytes(file()), before);
        EXPECT_TRUE(recordExists());
    }
}

// Killed after the record was made and before its first slot: nothing was written, which the
// file's unchanged times prove; the record goes without a code.
TEST_F(HotZoneTest, ARecordWithoutASlotIsRemovedWhenTheFileIsUnchanged) {
    const Bytes plain = randomBytes(10000, 13);
    writeBytes(file(), plain);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file().c_str(), O_RDWR | O_CLOEXEC);
        CodeThroughHotZone(
            fd, file(), Direction::Encode,
            [](std::uint64_t, std::span<std::uint8_t>) { ::_exit(0); }, {}, kSmall);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(recordExists());
    ZoneRecovery recovery(file());
    EXPECT_EQ(recovery.state(), ZoneRecovery::State::NothingWritten);
    const ZoneRecovery::Result result = recovery.finish();
    EXPECT_TRUE(result.finished) << result.text;
    EXPECT_EQ(readBytes(file()), plain);
    EXPECT_FALSE(recordExists());
}

// A record is named only once it is whole, and goes by losing its name: an emptied one, or one
// whose header is garbled, beside a partly coded file proves nothing. It is kept, the file is
// refused and left as it is, and no text claims the file unchanged or the record removed.
TEST_F(HotZoneTest, AnEmptiedOrGarbledRecordProvesNothingAndIsKept) {
    const Bytes plain = randomBytes(15000, 17);
    for (const bool emptied : {true, false}) {
        SCOPED_TRACE(emptied ? "emptied" : "header garbled");
        writeBytes(file(), plain);
        ASSERT_TRUE(codeStoppingAt(Direction::Encode, 2));
        if (emptied)
            std::filesystem::resize_file(record(), 0);
        else
            corrupt(record(), 8, 16);
        const Bytes partly = readBytes(file());
        const Bytes recordBytes = readBytes(record());

        ZoneRecovery recovery(file());
        EXPECT_EQ(recovery.state(), ZoneRecovery::State::Refused);
        const ZoneRecovery::Result result = recovery.finish(kCode, 1);
        EXPECT_FALSE(result.finished);
        const std::string said = recovery.problem() + "\n" + result.text;
        EXPECT_NE(said.find("lässt sich ihr nicht entnehmen"), std::string::npos) << said;
        for (const char* claim : {"wie sie war", "wurde entfernt", "nicht geändert. Bitte"})
            EXPECT_EQ(said.find(claim), std::string::npos) << said;
        EXPECT_EQ(readBytes(file()), partly);
        EXPECT_EQ(readBytes(record()), recordBytes);
        std::filesystem::remove(record());
    }
}

TEST_F(HotZoneTest, SomethingNotOursUnderTheRecordsNameIsNeitherUsedNorTouched) {
    const Bytes plain = randomBytes(10000, 11);
    writeBytes(file(), plain);
    const std::string notOurs = "Fremdes";
    writeBytes(record(), Bytes(notOurs.begin(), notOurs.end()));
    ::chmod(record().c_str(), 0644);
    const ZoneRecovery recovery(file());
    EXPECT_EQ(recovery.state(), ZoneRecovery::State::Refused);
    EXPECT_NE(recovery.problem().find("wird nicht verwendet"), std::string::npos)
        << recovery.problem();
    const int fd = ::open(file().c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_THROW(CodeThroughHotZone(
                     fd, file(), Direction::Encode,
                     [](std::uint64_t, std::span<std::uint8_t>) { FAIL() << "read"; }, {}, kSmall),
                 EInOutError);
    ::close(fd);
    EXPECT_EQ(readBytes(file()), plain);
    EXPECT_EQ(readBytes(record()), Bytes(notOurs.begin(), notOurs.end()));
}

// A name with control characters reaches no message raw: the run's, recovery's and a
// refusal's show it as TerminalSafeName does, and the command they suggest takes it as one word
// for a shell.
TEST_F(HotZoneTest, MessagesShowNamesMasked) {
    m_name = "a\x1b[2Jb.bin";
    const auto masked = [](const std::string& name) { return "„" + TerminalSafeName(name) + "“"; };
    const Bytes plain = randomBytes(15000, 5);
    writeBytes(file(), plain);
    ASSERT_TRUE(codeStoppingAt(Direction::Encode, 2));
    EXPECT_NE(m_message.find(masked(file()) +
                             " ist nur zum Teil kodiert. Zu Ende führen (fragt "
                             "nach Code und Schlüssel-Tiefe): tolvaran-cli "
                             "recover " +
                             ShellWord(file()) + " (Aufzeichnung: " + masked(record()) + ")"),
              std::string::npos)
        << m_message;
    ZoneRecovery recovery(file());
    const ZoneRecovery::Result finished = recovery.finish(kCode, 1);
    EXPECT_EQ(finished.text,
              "zu Ende kodiert; die Aufzeichnung " + masked(record()) + " wurde entfernt");

    writeBytes(record(), Bytes(8, 0));
    ::chmod(record().c_str(), 0644);
    const ZoneRecovery refused(file());
    EXPECT_EQ(refused.problem().find(masked(record()) + " wird nicht verwendet"), 0u)
        << refused.problem();
    for (const std::string& text : {m_message, finished.text, refused.problem()})
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

// The window's run codes a large file in place through the zone as well: on a file system with
// far less free than a copy, which also holds the cache and temporary folders.
TEST_F(HotZoneTest, TheWindowsRunNeedsNoRoomForACopy) {
    const std::string mount = path("klein");
    const test::SmallDisk disk(mount, "80m");
    if (!disk.whyNot().empty())
        GTEST_SKIP() << disk.whyNot();
    std::filesystem::create_directories(mount + "/cache");
    const std::string big = mount + "/gross.bin";
    const Bytes plain = randomBytes((std::size_t{64} << 20) + 700, 12);
    writeBytes(big, plain);
    struct Environment {
        std::string name, value;
        bool had;
    };
    std::vector<Environment> kept;
    for (const char* name : {"XDG_CACHE_HOME", "TMPDIR"}) {
        const char* value = std::getenv(name);
        kept.push_back({name, value ? value : "", value != nullptr});
        ::setenv(name, (mount + "/cache").c_str(), 1);
    }
    EXPECT_NO_THROW(EncodeFile(3, kCode, big, big));
    for (const Environment& e : kept)
        e.had ? ::setenv(e.name.c_str(), e.value.c_str(), 1) : ::unsetenv(e.name.c_str());
    EXPECT_TRUE(readBytes(big) == coded(plain, Direction::Encode, kCode, 3));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mount), {}), 2); // and cache
}

} // namespace
} // namespace tolvaran::enginetest
