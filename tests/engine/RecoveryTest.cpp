// Recovery never takes a journal's word for more than it proves: a damaged journal of a
// half-coded file is kept and refused, never removed; a journal's bytes reach a file only
// after they matched their checksum, in recovery and in the run itself; a journal speaks only
// for its own files; a live journal is left to its run, whatever its name looks like.

#include "EngineFixture.h"

#include "engine/InPlaceBatch.h"
#include "engine/InPlaceFile.h"
#include "engine/Journal.h"
#include "engine/Recovery.h"

#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

Bytes inverted(Bytes bytes) {
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(~b);
    return bytes;
}

class RecoveryTest : public TempFolder {
  protected:
    // A run killed half-way through its overwrite: the file's first half coded, its journal
    // complete. Returns the journal's path.
    std::string halfCoded(const std::string& file, const Bytes& plain) {
        writeBytes(file, plain);
        const Bytes coded = inverted(plain);
        std::string journal;
        {
            InPlaceFile f(file);
            f.write(coded.data(), coded.size());
            f.completeJournal(Durability::FlushNow);
            f.overwrite(coded); // never finished: the journal stays
            journal = f.journal();
        }
        Bytes half(coded.begin(), coded.begin() + static_cast<long>(coded.size() / 2));
        half.insert(half.end(), plain.begin() + static_cast<long>(plain.size() / 2), plain.end());
        int fd = ::open(file.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));
        ::close(fd);
        return journal;
    }
};

// A damaged journal of a half-coded file: its bytes are the only whole copy. Whatever the
// damage, it is kept and named, the file is refused and never written.
TEST_F(RecoveryTest, ADamagedJournalIsKeptAndItsFileRefusedWhateverTheDamage) {
    const Bytes plain = randomBytes(5000, 4);
    const std::string file = path("bericht.txt");
    const std::string journal = halfCoded(file, plain);
    const Bytes whole = readBytes(journal);
    const Bytes halfFile = readBytes(file);
    const std::size_t n = whole.size();
    const auto flipped = [&](std::size_t at, std::uint8_t bit) {
        Bytes b = whole;
        b[at] ^= bit;
        return b;
    };
    const struct {
        const char* damage;
        Bytes bytes;
    } cases[] = {
        {"footer checksum bit", flipped(n - 16, 0x01)},
        {"footer cut by one byte", Bytes(whole.begin(), whole.end() - 1)},
        {"record bit", flipped(n - 40, 0x04)},
        {"version 3", flipped(n - 20, 0x01)}, // 2 ^ 1
        {"wrong magic", flipped(n - 1, 0x20)},
        {"trailing bytes",
         [&] {
             Bytes b = whole;
             b.push_back(0);
             return b;
         }()},
        {"content bit", flipped(200, 0x80)},
        {"header bit", flipped(30, 0x02)},
        {"header version", flipped(8, 0x04)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        writeBytes(journal, c.bytes);
        ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
        const auto inTheWay = JournalInTheWay(file);
        ASSERT_TRUE(inTheWay.has_value());
        for (const RecoveryStep& step : FinishFromJournal(*inTheWay, file))
            EXPECT_NE(step.result, RecoveryStep::Result::Finished) << step.text;
        EXPECT_EQ(readBytes(journal), c.bytes);
        EXPECT_EQ(readBytes(file), halfFile);
        if (inTheWay->state != FoundJournal::State::Complete) { // content: seen on reading
            EXPECT_NE(InterruptedRunMessage(file, *inTheWay, {}).find("ist beschädigt"),
                      std::string::npos);
        }
    }

    // Random damages: a bit flipped anywhere, or the journal cut anywhere short of nothing.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        Bytes b = whole;
        if (round % 2 == 0)
            b[rng() % n] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        else
            b.resize(1 + rng() % (n - 1));
        writeBytes(journal, b);
        ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
        const auto inTheWay = JournalInTheWay(file);
        ASSERT_TRUE(inTheWay.has_value()) << round;
        FinishFromJournal(*inTheWay, file);
        ASSERT_EQ(readBytes(journal), b) << round;
        ASSERT_EQ(readBytes(file), halfFile) << round;
    }

    // Undamaged, it finishes the run.
    writeBytes(journal, whole);
    ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
    const auto intact = JournalInTheWay(file);
    ASSERT_TRUE(intact.has_value());
    EXPECT_EQ(FinishFromJournal(*intact, file).front().text, "zu Ende kodiert");
    EXPECT_EQ(readBytes(file), inverted(plain));
    EXPECT_NE(::access(journal.c_str(), F_OK), 0);
}

// A journal is named only once it is complete on the disk, and goes by losing its name: one
// that is empty, has no valid end or fails its checksum was damaged since, and proves nothing
// of its file, not even beside a file that is exactly as its header says. It is kept and
// named, the file refused, and no text claims the file unchanged or the journal removed.
TEST_F(RecoveryTest, AnEmptyOrTornJournalProvesNothingAndIsKept) {
    const Bytes plain = randomBytes(3000, 5);
    const std::string file = path("daten.csv");
    const struct {
        const char* damage;
        std::function<Bytes(const Bytes&)> of;
    } damages[] = {
        {"emptied", [](const Bytes&) { return Bytes(); }},
        {"no end", [](const Bytes& b) { return Bytes(b.begin(), b.end() - 40); }},
        {"content torn",
         [](const Bytes& b) {
             Bytes torn = b;
             torn[torn.size() / 2] ^= 0x10;
             return torn;
         }},
    };
    for (const bool half : {false, true})
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(damage.damage) + (half ? ", file half overwritten" : ""));
            std::string journal;
            Bytes whole;
            if (half) {
                journal = halfCoded(file, plain);
                whole = readBytes(journal);
            } else {
                // The run stopped before the overwrite; its complete journal, then damaged.
                writeBytes(file, plain);
                InPlaceFile f(file);
                const Bytes coded = inverted(plain);
                f.write(coded.data(), coded.size());
                f.completeJournal(Durability::FlushNow);
                journal = f.journal();
                whole = readBytes(journal);
            }
            const Bytes damaged = damage.of(whole);
            writeBytes(journal, damaged);
            ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
            const Bytes fileBefore = readBytes(file);

            const auto inTheWay = JournalInTheWay(file);
            ASSERT_TRUE(inTheWay.has_value());
            EXPECT_EQ(inTheWay->state, FoundJournal::State::Damaged);
            const std::string refusal = InterruptedRunMessage(file, *inTheWay, {});
            std::string said = refusal;
            for (const RecoveryStep& step : FinishFromJournal(*inTheWay, file)) {
                EXPECT_EQ(step.result, RecoveryStep::Result::Failed) << step.text;
                said += "\n" + step.text;
            }
            EXPECT_NE(refusal.find("lässt sich ihm nicht entnehmen"), std::string::npos) << refusal;
            for (const char* claim : {"wie sie war", "entfernt", "unberührt"})
                EXPECT_EQ(said.find(claim), std::string::npos) << said;
            EXPECT_EQ(readBytes(journal), damaged);
            EXPECT_EQ(readBytes(file), fileBefore);
            std::filesystem::remove(journal);
        }
}

// The run itself checks what it reads back from its journal: bytes that no longer match
// their checksum (the journal cut or changed under it) never reach the file.
TEST_F(RecoveryTest, TheRunWritesNothingFromAJournalThatNoLongerMatches) {
    const Bytes plain = randomBytes(3 * (1 << 20), 6);
    const std::string file = path("backup.tar");
    writeBytes(file, plain);
    const auto outcomes = CodeFilesInPlace(held({file}), [&](InPlaceFile& f) {
        const Bytes coded = inverted(plain);
        f.write(coded.data(), coded.size());
        // Someone changes what already reached the journal, behind the run's back: through
        // the process's descriptors, as the journal has no name before it is complete.
        int changed = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
            if (target.rfind(m_dir + "/#", 0) != 0)
                continue;
            const int fd = std::stoi(entry.path().filename().string());
            changed += ::pwrite(fd, "\0\0\0\0", 4, 4096) == 4 ? 1 : 0;
        }
        ASSERT_EQ(changed, 1);
    });
    EXPECT_EQ(outcomes[0].state, InPlaceOutcome::State::Unchanged) << outcomes[0].message;
    EXPECT_NE(outcomes[0].message.find("Prüfsumme"), std::string::npos) << outcomes[0].message;
    EXPECT_EQ(readBytes(file), plain);
}

// A journal speaks only for its own files: one beside a file, for files of that folder; one
// elsewhere, for the one file its exact name gives. A journal that names another file is not
// written there, and a live journal under a name that merely starts like the file's is not
// the file's.
TEST_F(RecoveryTest, AJournalSpeaksOnlyForItsOwnFiles) {
    const std::string report = path("backup.tar");
    const std::string other = path("backup.tar.202612161200");
    writeBytes(report, randomBytes(4000, 8));
    writeBytes(other, randomBytes(8000, 9));
    const Bytes otherPlain = readBytes(other);
    {
        // A live run on the other file: its journal is locked and half written.
        InPlaceFile live(other);
        const Bytes coded = inverted(otherPlain);
        live.write(coded.data(), coded.size());
        live.completeJournal(Durability::FlushNow);
        const std::string liveJournal = live.journal();
        const Bytes liveBytes = readBytes(liveJournal);
        EXPECT_TRUE(JournalsOf(report).empty());
        const std::vector<FoundJournal> its = JournalsOf(other);
        ASSERT_EQ(its.size(), 1u);
        EXPECT_EQ(its[0].state, FoundJournal::State::Locked);
        const std::vector<RecoveryStep> steps = FinishFromJournal(its[0], other);
        EXPECT_EQ(steps.back().result, RecoveryStep::Result::Failed);
        EXPECT_NE(steps.back().text.find("ein anderer Lauf"), std::string::npos);
        EXPECT_EQ(readBytes(liveJournal), liveBytes);
        live.overwriteFromJournal();
        live.finish(Durability::FlushNow);
    }
    EXPECT_EQ(readBytes(other), inverted(otherPlain));

    // A group journal with a second file of another folder: not trusted for either.
    ASSERT_EQ(::mkdir(path("privat").c_str(), 0700), 0);
    const std::string privateFile = path("privat/geheim.txt");
    writeBytes(privateFile, Bytes(4000, 'p'));
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(report.c_str(), &a), 0);
    ASSERT_EQ(::stat(privateFile.c_str(), &b), 0);
    {
        Journal forged(report, 8000, {JournalFileOf(a, report), JournalFileOf(b, privateFile)});
        const Bytes content = randomBytes(4000, 10);
        forged.beginPart(a.st_dev, a.st_ino, 4000, report);
        forged.append(content.data(), content.size());
        forged.endPart();
        forged.beginPart(b.st_dev, b.st_ino, 4000, privateFile);
        forged.append(content.data(), content.size());
        forged.complete();
        forged.keep();
    }
    const Bytes reportBefore = readBytes(report);
    const auto inTheWay = JournalInTheWay(report);
    ASSERT_TRUE(inTheWay.has_value());
    EXPECT_EQ(inTheWay->state, FoundJournal::State::Untrusted);
    FinishFromJournal(*inTheWay, report);
    EXPECT_EQ(readBytes(report), reportBefore);
    EXPECT_EQ(readBytes(privateFile), Bytes(4000, 'p'));
}

// Of a group's journal, recover writes the named file only; the others are named, and the
// journal goes once every file holds its content.
TEST_F(RecoveryTest, OnlyTheNamedFileIsWrittenAndTheJournalGoesWhenAllAreDone) {
    const std::vector<std::string> files{path("a"), path("b")};
    std::vector<Bytes> plain{randomBytes(3000, 11), randomBytes(2000, 12)};
    std::vector<struct stat> st(2);
    for (std::size_t i = 0; i < 2; ++i) {
        writeBytes(files[i], plain[i]);
        ASSERT_EQ(::stat(files[i].c_str(), &st[i]), 0);
    }
    std::string journalPath;
    {
        Journal journal(files[0], 5000,
                        {JournalFileOf(st[0], files[0]), JournalFileOf(st[1], files[1])});
        for (std::size_t i = 0; i < 2; ++i) {
            const Bytes coded = inverted(plain[i]);
            journal.beginPart(st[i].st_dev, st[i].st_ino, coded.size(), files[i]);
            journal.append(coded.data(), coded.size());
            journal.endPart();
        }
        journal.complete();
        journal.keep();
        journalPath = journal.path();
    }
    // Killed in the overwrite of the first file.
    writeBytes(files[0], Bytes(plain[0].size(), 0));
    const auto first = JournalInTheWay(files[0]);
    ASSERT_TRUE(first.has_value());
    const std::vector<RecoveryStep> steps = FinishFromJournal(*first, files[0]);
    EXPECT_EQ(readBytes(files[0]), inverted(plain[0]));
    EXPECT_EQ(readBytes(files[1]), plain[1]); // named, not written
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[1].file, files[1]);
    EXPECT_NE(steps[1].text.find("nicht geschrieben"), std::string::npos);
    EXPECT_EQ(::access(journalPath.c_str(), F_OK), 0);

    const auto second = JournalInTheWay(files[1]);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(FinishFromJournal(*second, files[1]).back().text,
              "Das Journal „" + journalPath + "“ wurde entfernt");
    EXPECT_EQ(readBytes(files[1]), inverted(plain[1]));
    EXPECT_NE(::access(journalPath.c_str(), F_OK), 0);
}

} // namespace
