// The moving hot zone: a large file coded in place with one write per byte, and the recovery
// of a run that ended between zones, in a zone, or with a damaged sector or record.

#include "EngineFixture.h"

#include "engine/Checksum.h"
#include "engine/Coding.h"
#include "engine/HotZone.h"
#include "engine/ShellWords.h"
#include "tests/support/SmallDisk.h"

#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

namespace tolvaran::enginetest {
namespace {

// Small zones, so that a file of a few kilobytes has several: 8 sectors, 2 checked after.
const ZoneLayout kSmall{4096, 1024};
// The record's header has a 4 KiB block of its own; its slots follow.
constexpr std::uint64_t kHeaderBlock = 4096;
constexpr const char* kCode = "Geheimnis";
constexpr const char* kWrongCodeText =
    "Code oder Schlüssel-Tiefe passen nicht zu dem unterbrochenen Lauf; nichts wurde geändert";

Bytes coded(Bytes bytes, Direction direction, std::string_view code = kCode,
            std::uint64_t depth = 1) {
    PassCoder(code, direction, depth).apply(bytes, 0);
    return bytes;
}

// Zones of 64 sectors; the record checks what it must after each (64 KiB, more than any code).
constexpr std::uint64_t kZone = 32768;
const ZoneLayout kZones{kZone, 0};

// Where a run was interrupted in a zone: after the zone was written and flushed, after its
// record was durable but before any of it was written, or with every other sector written.
enum class Interrupted { Written, NotYet, Half };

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

    // Recovery with the run's code (depth 1) makes the file `expected` and leaves no record.
    void expectFinishedAs(std::string_view code, const Bytes& expected) {
        ZoneRecovery recovery(file());
        const ZoneRecovery::Result result = recovery.finish(code, 1);
        EXPECT_TRUE(result.finished) << result.text;
        EXPECT_TRUE(readBytes(file()) == expected);
        EXPECT_FALSE(recordExists());
    }

    // The file as `plain`, coded with `code` by a run interrupted in zone `zone` (of kZones).
    void interrupt(const Bytes& plain, const std::string& code, std::uint64_t zone,
                   Interrupted state) {
        std::filesystem::remove(record());
        writeBytes(file(), plain);
        const std::uint64_t from = zone * kZone;
        const std::uint64_t to = std::min<std::uint64_t>(from + kZone, plain.size());
        codeStoppingAfter(code, to, kZones);
        if (state == Interrupted::NotYet)
            unwrite(plain, from, static_cast<std::size_t>(to - from));
        if (state == Interrupted::Half)
            for (std::uint64_t at = from; at < to; at += 1024)
                unwrite(plain, at, static_cast<std::size_t>(std::min<std::uint64_t>(512, to - at)));
    }

    // Codes the file with `code` through zones of `layout`, ending as a kill would once the
    // file's first `done` bytes are coded and flushed: the record of the last zone written is
    // left.
    void codeStoppingAfter(const std::string& code, std::uint64_t done, const ZoneLayout& layout,
                           Direction direction = Direction::Encode) {
        struct Stop {};
        const int fd = ::open(file().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const PassCoder coder(code, direction, 1);
        EXPECT_THROW(CodeThroughHotZone(
                         fd, file(), direction,
                         [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                             ASSERT_EQ(
                                 ReadAllAt(fd, out.data(), out.size(), static_cast<off_t>(offset)),
                                 static_cast<ssize_t>(out.size()));
                             coder.apply(out, offset);
                         },
                         [&](std::uint64_t coded) {
                             if (coded == done)
                                 throw Stop{};
                         },
                         layout),
                     Stop);
        ::close(fd);
    }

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

std::string RandomCode(std::size_t length, std::uint32_t seed) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 rng(seed);
    std::string code(length, ' ');
    for (char& c : code)
        c = letters[rng() % letters.size()];
    return code;
}

// `code` with the character at `at` changed to one that shifts a byte by another amount.
std::string NearMiss(std::string code, std::size_t at, Direction direction) {
    const auto shift = [&](char c) {
        return PassShift(static_cast<std::uint8_t>(c), direction, 1);
    };
    char other = code[at];
    do
        other = static_cast<char>(other == 'z' ? 'a' : other + 1);
    while (shift(other) == shift(code[at]));
    code[at] = other;
    return code;
}

// A code that differs from the run's in one character that meets a byte still to be written,
// or a depth that differs, is refused before anything is written, for any code length and
// wherever the run was interrupted: in each zone after it was written, before it was written
// and half written, the last, short one among them. The run's own code then finishes the file.
// (A character that meets no byte still to be written codes nothing that is left: the record
// cannot tell, and need not.)
TEST_F(HotZoneTest, ANearMissCodeIsRefusedInEveryInterruptedState) {
    const Bytes plain = randomBytes(3 * kZone + 517, 40);
    // Whether position `at` of a code of `length` meets a byte in [from, to).
    const auto meets = [](std::size_t at, std::size_t length, std::uint64_t from,
                          std::uint64_t to) {
        return to - from >= length || (at + length - from % length) % length < to - from;
    };
    for (const std::size_t length : {1u, 12u, 600u, 2000u, 65535u}) {
        const std::string code = RandomCode(length, static_cast<std::uint32_t>(length));
        const Bytes expected = coded(plain, Direction::Encode, code);
        for (std::uint64_t zone = 0; zone < 4; ++zone)
            for (const Interrupted state :
                 {Interrupted::Written, Interrupted::NotYet, Interrupted::Half}) {
                SCOPED_TRACE("code of " + std::to_string(length) + ", zone " +
                             std::to_string(zone) + ", state " +
                             std::to_string(static_cast<int>(state)));
                interrupt(plain, code, zone, state);
                const Bytes interrupted = readBytes(file());
                const Bytes kept = readBytes(record());
                if (zone == 3 && state == Interrupted::Written) {
                    // Every byte is coded, which the file itself shows: no code is asked.
                    ZoneRecovery whole(file());
                    EXPECT_EQ(whole.state(), ZoneRecovery::State::AlreadyWhole);
                    EXPECT_TRUE(whole.finish().finished);
                    EXPECT_TRUE(readBytes(file()) == expected);
                    continue;
                }
                // The bytes still to be written: the zone's plain sectors, all after it.
                const std::uint64_t from = zone * kZone;
                const std::uint64_t to = std::min<std::uint64_t>(from + kZone, plain.size());
                std::vector<std::pair<std::uint64_t, std::uint64_t>> toWrite = {{to, plain.size()}};
                if (state == Interrupted::NotYet)
                    toWrite.emplace_back(from, to);
                if (state == Interrupted::Half)
                    for (std::uint64_t at = from; at < to; at += 1024)
                        toWrite.emplace_back(at, std::min<std::uint64_t>(at + 512, to));
                // One character changed at the start, the middle, the end, and where the first
                // byte still to be written meets the code.
                std::uint64_t first = plain.size();
                for (const auto& range : toWrite)
                    if (range.first < range.second)
                        first = std::min(first, range.first);
                std::vector<std::size_t> changed = {0, length / 2, length - 1,
                                                    static_cast<std::size_t>(first % length)};
                std::sort(changed.begin(), changed.end());
                changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
                std::vector<std::pair<std::string, int>> wrong = {{code, 2}};
                for (const std::size_t at : changed)
                    if (std::any_of(toWrite.begin(), toWrite.end(), [&](const auto& range) {
                            return meets(at, length, range.first, range.second);
                        }))
                        wrong.emplace_back(NearMiss(code, at, Direction::Encode), 1);
                ASSERT_GE(wrong.size(), 2u); // the character of the first byte, at least
                for (const auto& [miss, depth] : wrong) {
                    ZoneRecovery recovery(file());
                    ASSERT_EQ(recovery.state(), ZoneRecovery::State::NeedsCode);
                    const ZoneRecovery::Result result = recovery.finish(miss, depth);
                    EXPECT_FALSE(result.finished);
                    EXPECT_EQ(result.text, kWrongCodeText) << depth;
                    EXPECT_TRUE(readBytes(file()) == interrupted) << depth;
                    EXPECT_TRUE(readBytes(record()) == kept) << depth;
                }
                expectFinishedAs(code, expected);
            }
    }
}

// Under a proven code a sector that matches neither its plain nor its coded form is damage: it
// stays as it is and is named by its bytes, every other byte of the file is coded, and the
// record, which can do nothing more, goes. The code is never blamed for it.
TEST_F(HotZoneTest, DamageUnderAProvenCodeIsNamedAndTheRestIsCoded) {
    const Bytes plain = randomBytes(3 * kZone + 517, 8);
    const Bytes expected = coded(plain, Direction::Encode);
    const struct {
        std::uint64_t zone;
        Interrupted state;
        std::vector<std::pair<std::uint64_t, std::size_t>> garbled; // offset, bytes
        const char* named;
    } cases[] = {
        // A plain sector and a coded one of a half-written zone.
        {1,
         Interrupted::Half,
         {{kZone + 2 * 512, 512}, {kZone + 7 * 512, 512}},
         "2 Sektoren (Bytes 33792 bis 34303, 36352 bis 36863)"},
        // A piece of a written zone.
        {1,
         Interrupted::Written,
         {{kZone + 4096, 16 * 512}},
         "16 Sektoren (Bytes 36864 bis 45055)"},
        // A sector of a zone none of which was written.
        {0, Interrupted::NotYet, {{3 * 512, 512}}, "1 Sektor (Bytes 1536 bis 2047)"},
        // A plain sector after the zone that the record checks.
        {1, Interrupted::Written, {{2 * kZone + 512, 512}}, "1 Sektor (Bytes 66048 bis 66559)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        interrupt(plain, kCode, c.zone, c.state);
        for (const auto& [offset, count] : c.garbled)
            corrupt(file(), offset, count);
        const Bytes damaged = readBytes(file());
        ZoneRecovery recovery(file());
        ASSERT_EQ(recovery.state(), ZoneRecovery::State::NeedsCode);
        const ZoneRecovery::Result result = recovery.finish(kCode, 1);
        EXPECT_FALSE(result.finished);
        EXPECT_EQ(result.text.find(c.named), 0u) << result.text;
        EXPECT_NE(result.text.find("Sicherung"), std::string::npos) << result.text;
        EXPECT_NE(result.text.find("wurde entfernt"), std::string::npos) << result.text;
        EXPECT_EQ(result.text.find("passen nicht"), std::string::npos) << result.text;
        Bytes wanted = expected;
        for (const auto& [offset, count] : c.garbled)
            std::copy_n(damaged.begin() + static_cast<std::ptrdiff_t>(offset), count,
                        wanted.begin() + static_cast<std::ptrdiff_t>(offset));
        EXPECT_TRUE(readBytes(file()) == wanted);
        EXPECT_FALSE(recordExists());
    }
}

void PutLittleEndian(std::uint8_t* p, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t SumOf(const std::uint8_t* data, std::size_t size, std::uint64_t seed) {
    Checksum sum;
    std::uint8_t seedBytes[8];
    PutLittleEndian(seedBytes, seed, 8);
    sum.add(seedBytes, 8);
    sum.add(data, size);
    return sum.value();
}

// A record as the previous release wrote it (version 1): the header in the first 512 bytes,
// the two slots right after it; here with one slot, for the zone at `zoneOffset` of a run
// that codes `plain` into `codedFile` through zones of `zoneBytes`, checking `aheadBytes`
// after each.
Bytes VersionOneRecord(const std::string& file, const Bytes& codedFile, std::uint64_t zoneBytes,
                       std::uint64_t aheadBytes, std::uint64_t sequence, std::uint64_t zoneOffset) {
    const auto sectors = [](std::uint64_t bytes) { return (bytes + 511) / 512; };
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    const std::uint64_t size = codedFile.size();
    const std::uint64_t slotBytes =
        (48 + 8 * (sectors(zoneBytes) + sectors(aheadBytes)) + 4096 + 4095) / 4096 * 4096;
    Bytes record(512 + 2 * slotBytes, 0);
    std::memcpy(record.data(), "TOLVZONE", 8);
    PutLittleEndian(&record[8], 1, 4);  // version
    PutLittleEndian(&record[12], 0, 4); // encrypting
    const std::uint64_t fields[] = {static_cast<std::uint64_t>(st.st_dev),
                                    static_cast<std::uint64_t>(st.st_ino),
                                    size,
                                    static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                                    static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                                    static_cast<std::uint64_t>(st.st_ctim.tv_nsec),
                                    zoneBytes,
                                    aheadBytes};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        PutLittleEndian(&record[16 + 8 * i], fields[i], 8);
    const std::uint64_t headerSum = SumOf(record.data(), 88, 0);
    PutLittleEndian(&record[88], headerSum, 8);

    std::uint8_t* slot = &record[512 + (sequence % 2) * slotBytes];
    const std::uint64_t zoneLength = std::min(zoneBytes, size - zoneOffset);
    const std::uint64_t aheadLength = std::min(aheadBytes, size - zoneOffset - zoneLength);
    PutLittleEndian(slot + 8, sequence, 8);
    PutLittleEndian(slot + 16, zoneOffset, 8);
    PutLittleEndian(slot + 24, zoneLength, 8);
    PutLittleEndian(slot + 32, aheadLength, 8);
    PutLittleEndian(slot + 40, file.size(), 4);
    std::size_t count = 0;
    for (std::uint64_t at = zoneOffset; at < zoneOffset + zoneLength + aheadLength; at += 512) {
        Checksum sum;
        sum.add(codedFile.data() + at,
                static_cast<std::size_t>(std::min<std::uint64_t>(512, size - at)));
        PutLittleEndian(slot + 48 + 8 * count++, sum.value(), 8);
    }
    std::memcpy(slot + 48 + 8 * count, file.data(), file.size());
    PutLittleEndian(slot, SumOf(slot + 8, 40 + 8 * count + file.size(), headerSum), 8);
    return record;
}

// A record of the previous release is still understood and finished: it checks 32 KiB after
// its zone, which proves a short code. Nothing checked after a zone that is not the file's
// last does not make the file "already whole".
TEST_F(HotZoneTest, ARecordOfThePreviousVersionIsStillFinished) {
    const Bytes plain = randomBytes(3 * kZone + 517, 50);
    const Bytes expected = coded(plain, Direction::Encode);
    const struct {
        std::uint64_t aheadBytes;
        Interrupted state;
    } cases[] = {
        {32768, Interrupted::Written}, {32768, Interrupted::Half}, {0, Interrupted::Written}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.aheadBytes) + " " +
                     std::to_string(static_cast<int>(c.state)));
        // Zone 1 as the record's: zone 0 coded, zone 1 written or half written.
        Bytes now = plain;
        std::copy_n(expected.begin(), 2 * kZone, now.begin());
        if (c.state == Interrupted::Half)
            for (std::uint64_t at = kZone; at < 2 * kZone; at += 1024)
                std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(at), 512,
                            now.begin() + static_cast<std::ptrdiff_t>(at));
        writeBytes(file(), now);
        writeBytes(record(), VersionOneRecord(file(), expected, kZone, c.aheadBytes, 1, kZone));
        ASSERT_EQ(::chmod(record().c_str(), 0600), 0);

        if (c.aheadBytes == 0) {
            // Nothing of what is left is checked: no code is proven, nothing is written.
            ZoneRecovery unproven(file());
            EXPECT_EQ(unproven.state(), ZoneRecovery::State::NeedsCode);
            EXPECT_FALSE(unproven.finish(kCode, 1).finished);
            EXPECT_TRUE(readBytes(file()) == now);
            EXPECT_TRUE(recordExists());
            std::filesystem::remove(record());
            continue;
        }
        {
            ZoneRecovery nearMiss(file());
            ASSERT_EQ(nearMiss.state(), ZoneRecovery::State::NeedsCode);
            EXPECT_EQ(nearMiss.finish(NearMiss(kCode, 8, Direction::Encode), 1).text,
                      kWrongCodeText);
            EXPECT_TRUE(readBytes(file()) == now);
        }
        expectFinishedAs(kCode, expected);
    }
}

// A power cut while the next slot was written: it is torn, and the slot before still counts.
TEST_F(HotZoneTest, ATornSlotLeavesTheOneBeforeInForce) {
    const Bytes plain = randomBytes(5 * 4096, 9);
    writeBytes(file(), plain);
    ASSERT_TRUE(codeStoppingAt(Direction::Encode, 3)); // slots hold zones 1 and 2
    unwrite(plain, 2 * 4096, 4096); // zone 2 is only written once its slot is durable
    const std::uint64_t slotBytes = (std::filesystem::file_size(record()) - kHeaderBlock) / 2;
    corrupt(record(), kHeaderBlock + 0 * slotBytes + 100, 16); // zone 2's: sequence 2, slot 0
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
    const std::uint64_t slotBytes = (std::filesystem::file_size(record()) - kHeaderBlock) / 2;
    const Bytes kept = readBytes(record());
    const struct {
        std::vector<std::uint64_t> damaged;
        ZoneRecovery::State state;
    } cases[] = {
        {{20}, ZoneRecovery::State::Refused},                // the header
        {{kHeaderBlock + 60, kHeaderBlock + slotBytes + 60}, // both slots
         ZoneRecovery::State::Refused},
        // The latest slot: the one before it speaks of a zone already passed.
        {{kHeaderBlock + 60}, ZoneRecovery::State::NeedsCode},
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
                             " ist nur zum Teil kodiert. Zu Ende führen: tolvaran-cli "
                             "recover " +
                             ShellWord(file()) +
                             " (fragt nach Code und Schlüssel-Tiefe) (Aufzeichnung: " +
                             masked(record()) + ")"),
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
