// What a journal says about itself: the files it serves, where their content lies and its
// checksum; a journal cut short anywhere in its records or footer, or with a changed byte
// there, reads as incomplete; the checksum does not depend on how the bytes arrive.

#include "EngineFixture.h"

#include "engine/Checksum.h"
#include "engine/Journal.h"
#include "engine/Recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

using JournalTest = TempFolder;

std::uint64_t checksumOf(const Bytes& bytes, std::size_t piece) {
    Checksum sum;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        sum.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    return sum.value();
}

TEST(Checksum, TheSameForAnyPiecesAndDifferentForAnyChangedByte) {
    const Bytes bytes = randomBytes(100003, 3);
    const std::uint64_t whole = checksumOf(bytes, bytes.size());
    for (const std::size_t piece : {1u, 7u, 31u, 32u, 33u, 4096u})
        EXPECT_EQ(checksumOf(bytes, piece), whole) << piece;
    for (const std::size_t at : {std::size_t{0}, std::size_t{31}, bytes.size() - 1}) {
        Bytes changed = bytes;
        changed[at] ^= 1;
        EXPECT_NE(checksumOf(changed, 4096), whole) << at;
    }
    EXPECT_NE(checksumOf(Bytes(5, 0), 5), checksumOf(Bytes(6, 0), 6));
}

// XXH64 with seed 0, as the journal's format says; values from xxhsum -H1.
TEST(Checksum, IsXxh64) {
    Bytes bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const struct {
        std::size_t length;
        std::uint64_t value;
    } cases[] = {{0, 0xef46db3751d8e999},
                 {31, 0xa2aa5f33cc4a6119},
                 {37, 0xe32ef63802f5a3fd},
                 {1000, 0x5f235fa033f1a3fb}};
    for (const auto& c : cases)
        EXPECT_EQ(
            checksumOf(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.length)),
                       13),
            c.value)
            << c.length;
}

TEST_F(JournalTest, ItNamesEachFileAndWhereItsContentLies) {
    const Bytes first = randomBytes(3 * (1 << 20) + 5, 1), second = randomBytes(77, 2);
    writeBytes(path("a"), first);
    writeBytes(path("b"), second);
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(path("a").c_str(), &a), 0);
    ASSERT_EQ(::stat(path("b").c_str(), &b), 0);
    std::string journalPath;
    {
        Journal journal(path("a"), first.size() + second.size(),
                        {JournalFileOf(a, path("a")), JournalFileOf(b, path("b"))});
        journalPath = journal.path();
        EXPECT_EQ(journalPath, path(".a.tolvaran-journal"));
        journal.beginPart(a.st_dev, a.st_ino, first.size(), path("a"));
        journal.append(first.data(), first.size());
        journal.endPart();
        journal.beginPart(b.st_dev, b.st_ino, second.size(), path("b"));
        journal.append(second.data(), second.size());
        // Nothing under its name until it is whole: an empty or half journal is never seen.
        EXPECT_FALSE(std::filesystem::exists(journalPath));
        journal.complete();
        struct stat st {};
        EXPECT_EQ(::stat(journalPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0, 0600u);
        journal.keep();
    }
    const std::vector<FoundJournal> found = JournalsOf(path("b"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, journalPath);
    ASSERT_EQ(found[0].state, FoundJournal::State::Complete);
    ASSERT_EQ(found[0].parts.size(), 2u);
    const JournalPart& p = found[0].parts[1];
    EXPECT_EQ(p.device, b.st_dev);
    EXPECT_EQ(p.inode, b.st_ino);
    EXPECT_EQ(p.size, second.size());
    EXPECT_EQ(p.offset, found[0].parts[0].offset + first.size());
    EXPECT_EQ(p.length, second.size());
    EXPECT_EQ(p.checksum, checksumOf(second, 1));
    EXPECT_EQ(p.path, path("b"));
    EXPECT_EQ(found[0].parts[0].checksum, checksumOf(first, 1 << 20));

    // Cut short or changed in its records or footer: incomplete, never misread.
    const Bytes whole = readBytes(journalPath);
    const std::size_t tail = whole.size() - p.offset - second.size();
    for (std::size_t cut = 1; cut <= tail; cut += 7) {
        writeBytes(path("kurz"), Bytes(whole.begin(), whole.end() - static_cast<long>(cut)));
        const int fd = ::open(path("kurz").c_str(), O_RDONLY);
        EXPECT_EQ(ReadJournal(fd).kind, JournalContents::Kind::Open) << cut;
        ::close(fd);
        Bytes changed = whole;
        changed[whole.size() - cut] ^= 0x40;
        writeBytes(path("kurz"), changed);
        const int fd2 = ::open(path("kurz").c_str(), O_RDONLY);
        EXPECT_EQ(ReadJournal(fd2).kind, JournalContents::Kind::Open) << cut;
        ::close(fd2);
    }
}

TEST(Journal, AmountsReadAsAGermanReaderExpects) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{1, "1 Byte"},         {999, "999 Bytes"},  {1000, "1 kB"},
                 {1400000, "1,4 MB"},   {1400001, "1,5 MB"}, {999999, "1000 kB"},
                 {2500000000, "2,5 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadableSize(c.bytes), c.text) << c.bytes;
}

} // namespace
