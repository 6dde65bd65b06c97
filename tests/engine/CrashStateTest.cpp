// Every state a power cut can leave an in-place run in (see CrashReplayer.h), followed by the
// recovery that either program offers: each file must end as it was or as the whole result,
// and no journal may be left to have plain text taken for coded or wrong bytes written.

#include "CrashReplayer.h"
#include "EngineFixture.h"
#include "SystemCallSeam.h"

#include "engine/BatchRecord.h"
#include "engine/Cipher.h"
#include "engine/Coding.h"
#include "engine/HotZone.h"
#include "engine/InPlaceBatch.h"
#include "engine/Recovery.h"
#include "engine/ReplaceFile.h"
#include "engine/TrustedFile.h"
#include "engine/WorkBuffer.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

constexpr std::int32_t kDepth = 3;
constexpr const char* kCode = "Geheimnis";

Bytes coded(Bytes bytes, Direction direction) {
    PassCoder(kCode, direction, kDepth).apply(bytes, 0);
    return bytes;
}

// A file of the scenario: its content before the run and the whole result.
struct Expected {
    std::string name;
    Bytes before;
    Bytes after;
};

std::string contentNote(const Bytes& content, const Expected& file) {
    std::size_t same = 0;
    while (same < content.size() && same < file.after.size() && content[same] == file.after[same])
        ++same;
    return file.name + " holds " + std::to_string(content.size()) + " bytes, " +
           (content == file.before ? "its content before the run"
                                   : "neither its content before nor its whole result (the "
                                     "first " +
                                         std::to_string(same) + " bytes match the result)");
}

// What the companion's `recover FILE` does, for each file in turn; what failed.
std::string recoverEach(const std::string& root, const std::vector<Expected>& files) {
    std::string problems;
    for (const Expected& file : files) {
        const std::string at = root + "/" + file.name;
        for (const FoundJournal& journal : JournalsOf(at))
            for (const RecoveryStep& step : FinishFromJournal(journal, at))
                if (step.result == RecoveryStep::Result::Failed)
                    problems += "recover " + file.name + ": " + step.file + ": " + step.text + "\n";
    }
    return problems;
}

// The coded form of the bytes of the file open on `fd`, for a hot zone.
CodedSource codedFrom(int fd, const PassCoder& coder) {
    return [fd, &coder](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (::pread(fd, out.data(), out.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(out.size()))
            throw std::runtime_error("short read");
        coder.apply(out, offset);
    };
}

// An empty file, one byte, a file within one sector, one across sectors.
std::vector<Expected> batchFiles(Direction direction) {
    std::vector<Expected> files;
    std::uint32_t seed = 40;
    for (const std::size_t size : {0u, 1u, 500u, 1100u}) {
        const Bytes bytes = randomBytes(size, seed++);
        const std::string name = "datei" + std::to_string(seed) + ".txt";
        files.push_back(direction == Direction::Encode
                            ? Expected{name, bytes, coded(bytes, direction)}
                            : Expected{name, coded(bytes, Direction::Encode), bytes});
    }
    return files;
}

class CrashStateTest : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        m_root = path("root");
        std::filesystem::create_directory(m_root);
        // Every place a journal may take lies below the replayed folder.
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
            const char* value = std::getenv(name);
            m_environment.emplace_back(name,
                                       value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", (m_root + "/home").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_root + "/cache").c_str(), 1);
        ::setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : m_environment)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        TempFolder::TearDown();
    }

    std::string in(const std::string& name) const { return m_root + "/" + name; }

    // The fixtures: the files with their content before the run, and the places a journal
    // may take.
    std::function<void(const std::string&)> fixtures(const std::vector<Expected>& files) const {
        return [files](const std::string& root) {
            for (const char* folder : {"/home", "/tmp"})
                std::filesystem::create_directory(root + folder);
            for (const Expected& file : files)
                writeBytes(root + "/" + file.name, file.before);
        };
    }

    // What the companion's `recover FILE` does for each file, then what the next run of
    // either program checks first. Afterwards each file must be as it was or the whole result
    // (the whole result once the run had ended), and nothing else may be left in the folder.
    void expectRecovered(const std::vector<Expected>& files, const CrashState& state,
                         bool resultOnceEnded = true) {
        std::string problems = recoverEach(m_root, files);
        for (const Expected& file : files) {
            const std::string at = in(file.name);
            if (const auto journal = JournalInTheWay(at))
                problems += file.name + " is still refused for " + journal->path + "\n";
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root)) {
            const std::string name = entry.path().string().substr(m_root.size() + 1);
            if (entry.is_regular_file() &&
                std::none_of(files.begin(), files.end(),
                             [&](const Expected& f) { return f.name == name; }))
                problems +=
                    "left behind: " + name + " (" + std::to_string(entry.file_size()) + " bytes)\n";
        }
        for (const Expected& file : files) {
            const Bytes content = readBytes(in(file.name));
            const bool whole = content == file.after;
            if (!whole && (content != file.before || (state.ended && resultOnceEnded)))
                problems += contentNote(content, file) +
                            (state.ended ? " after the run had ended\n" : "\n");
        }
        if (!problems.empty())
            ADD_FAILURE() << problems << "in the state: " << state.text;
    }

    // The window's run on one file, in place.
    CrashScenario singleFile(const Expected& file, Direction direction) const {
        return {fixtures({file}), [file, direction](const std::string& root) {
                    const std::string at = root + "/" + file.name;
                    if (direction == Direction::Encode)
                        EncodeFile(kDepth, kCode, at, at);
                    else
                        DecodeFile(kDepth, kCode, at, at);
                }};
    }

    // The companion's batch: the files of one folder share a journal.
    CrashScenario batch(const std::vector<Expected>& files, Direction direction) const {
        return {fixtures(files), [files, direction](const std::string& root) {
                    std::vector<HeldFile> held;
                    for (const Expected& file : files)
                        held.push_back(HoldFileToCodeInPlace(root + "/" + file.name));
                    const PassCoder coder(kCode, direction, kDepth);
                    const auto outcomes = CodeFilesInPlace(std::move(held), [&](InPlaceFile& f) {
                        Bytes content = readBytes(f.path());
                        coder.apply(content, 0);
                        if (!content.empty()) // as the companion: no write without bytes
                            f.write(content.data(), content.size());
                    });
                    for (const InPlaceOutcome& outcome : outcomes)
                        if (outcome.state != InPlaceOutcome::State::Coded)
                            throw std::runtime_error("not coded: " + outcome.message);
                }};
    }

    // The large-file run through a hot zone of four sectors, checking one more after it.
    CrashScenario hotZone(const Expected& file) const {
        return {
            fixtures({file}), [file](const std::string& root) {
                const std::string at = root + "/" + file.name;
                const Fd fd(::open(at.c_str(), O_RDWR | O_CLOEXEC));
                const PassCoder coder(kCode, Direction::Encode, kDepth);
                CodeThroughHotZone(
                    fd.get(), at, Direction::Encode,
                    [&](std::uint64_t offset, std::span<std::uint8_t> out) {
                        if (::pread(fd.get(), out.data(), out.size(), static_cast<off_t>(offset)) !=
                            static_cast<ssize_t>(out.size()))
                            throw std::runtime_error("short read");
                        coder.apply(out, offset);
                    },
                    {}, ZoneLayout{2048, 512});
            }};
    }

    // Recovery with the code and the depth (or without them, where the record shows nothing
    // or everything written); it must finish and leave no record behind.
    void expectZoneRecovered(const Expected& file, const CrashState& state) {
        {
            ZoneRecovery zone(in(file.name));
            if (zone.state() == ZoneRecovery::State::Refused)
                ADD_FAILURE() << "refused: " << zone.problem() << " in: " << state.text;
            else if (zone.state() != ZoneRecovery::State::None) {
                const ZoneRecovery::Result result = zone.state() == ZoneRecovery::State::NeedsCode
                                                        ? zone.finish(kCode, kDepth)
                                                        : zone.finish();
                if (!result.finished)
                    ADD_FAILURE() << result.text << " in: " << state.text;
            }
        }
        if (ZoneRecovery(in(file.name)).state() != ZoneRecovery::State::None)
            ADD_FAILURE() << "a record is left in: " << state.text;
    }

    // The record under `name` beside the files, torn in each of the `ways` a damage may tear it
    // after it was named ("emptied", "end cut", "garbled"), must be refused by `recover`
    // (true when it was, with what was said), kept as it is and leave the file as it is, and no
    // text may claim the file unchanged or the record removed. False when there is no record.
    bool expectTornRecordRefused(const std::string& name, const std::string& file,
                                 const std::vector<std::string>& ways,
                                 const std::function<std::pair<bool, std::string>()>& recover,
                                 const CrashState& state) {
        const std::string record = in(name);
        if (!std::filesystem::exists(record))
            return false;
        const Bytes whole = readBytes(record);
        const Bytes content = readBytes(in(file));
        const std::pair<const char*, std::function<Bytes()>> damages[] = {
            {"emptied", [] { return Bytes(); }},
            {"end cut",
             [&] {
                 return Bytes(whole.begin(),
                              whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
             }},
            {"garbled",
             [&] {
                 Bytes garbled = whole;
                 for (std::size_t i = 0; i < garbled.size(); i += 97)
                     garbled[i] ^= 0x5a;
                 return garbled;
             }},
        };
        for (const auto& [damage, torn] : damages) {
            if (std::find(ways.begin(), ways.end(), damage) == ways.end())
                continue;
            const Bytes bytes = torn();
            writeBytes(record, bytes);
            const auto [refused, said] = recover();
            std::string problems;
            if (!refused)
                problems += "not refused; ";
            for (const char* claim : {"wie sie war", "entfernt", "unberührt"})
                if (said.find(claim) != std::string::npos)
                    problems += std::string("says \"") + claim + "\"; ";
            if (!std::filesystem::exists(record) || readBytes(record) != bytes)
                problems += "the record was changed or removed; ";
            if (readBytes(in(file)) != content)
                problems += "the file was written; ";
            if (!problems.empty())
                ADD_FAILURE() << name << " " << damage << ": " << problems << said
                              << "\nin the state: " << state.text;
        }
        writeBytes(record, whole);
        return true;
    }

    std::string m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_environment;
};

// Three sectors and a piece: every sector of the file and of its journal is a crash point.
const Bytes kPlain = randomBytes(1300, 27);

// Sectors of one file in the order they were written, while other files and names may
// overtake them: the states the next test leaves out are its own case.
constexpr CrashOptions kInFileOrder{
    .syncfsReachesDisk = true, .reorder = true, .reorderWithinFile = false};

TEST_F(CrashStateTest, single_file_in_place_ends_as_it_was_or_whole_after_any_power_cut) {
    for (const Direction direction : {Direction::Encode, Direction::Decode}) {
        SCOPED_TRACE(direction == Direction::Encode ? "encrypt" : "decrypt");
        const Expected file = direction == Direction::Encode
                                  ? Expected{"brief.txt", kPlain, coded(kPlain, direction)}
                                  : Expected{"brief.tol", coded(kPlain, Direction::Encode), kPlain};
        CrashReplayer replayer(m_root, kInFileOrder);
        const std::size_t states =
            replayer.forEachState(singleFile(file, direction),
                                  [&](const CrashState& state) { expectRecovered({file}, state); });
        EXPECT_GT(states, 10u); // the journal's sectors, the file's, its removal
    }
}

TEST_F(CrashStateTest, batch_sharing_a_journal_ends_as_it_was_or_whole_after_any_power_cut) {
    for (const Direction direction : {Direction::Encode, Direction::Decode}) {
        SCOPED_TRACE(direction == Direction::Encode ? "encrypt" : "decrypt");
        const std::vector<Expected> files = batchFiles(direction);
        CrashReplayer replayer(m_root, kInFileOrder);
        const std::size_t states =
            replayer.forEachState(batch(files, direction),
                                  [&](const CrashState& state) { expectRecovered(files, state); });
        EXPECT_GT(states, 10u);
    }
}

// The recovery itself meets a power cut, in every state it can meet one, from every state
// the run can leave (a single file encrypted; a batch decrypted, whose journal holds plain
// text); a second recovery must then finish the work.
TEST_F(CrashStateTest, recovery_cut_short_by_a_power_cut_is_finished_by_the_next) {
    const Expected file{"brief.txt", kPlain, coded(kPlain, Direction::Encode)};
    const std::vector<std::pair<CrashScenario, std::vector<Expected>>> runs{
        {singleFile(file, Direction::Encode), {file}},
        {batch(batchFiles(Direction::Decode), Direction::Decode), batchFiles(Direction::Decode)}};
    for (const auto& entry : runs) {
        // Named, not bound: the lambdas below use them (clang 14 captures no structured binding).
        const CrashScenario& run = entry.first;
        const std::vector<Expected>& files = entry.second;
        CrashReplayer replayer(m_root, kInFileOrder);
        std::size_t states = 0;
        for (const CrashPoint point : replayer.distinctPoints(run)) {
            const CrashScenario recovery{
                [&](const std::string&) { replayer.produce(run, point); },
                [&](const std::string& root) { recoverEach(root, files); }};
            // The run had not ended when the power went: its files may be as they were.
            states += replayer.forEachState(
                recovery, [&](const CrashState& state) { expectRecovered(files, state, false); });
            if (HasFailure())
                return;
        }
        EXPECT_GT(states, 20u);
    }
}

// A disk may write the sectors of one file in any order before its flush: the journal's end
// may arrive while a sector of its content has not. Nothing has touched the files then, so
// the recovery must not take that journal for a damaged one and refuse the file for good.
TEST_F(CrashStateTest, journal_torn_before_its_flush_leaves_its_files_free) {
    const Expected file{"brief.tol", coded(kPlain, Direction::Encode), kPlain};
    const std::vector<Expected> files = batchFiles(Direction::Encode);
    const std::vector<std::pair<CrashScenario, std::vector<Expected>>> runs{
        {singleFile(file, Direction::Decode), {file}}, {batch(files, Direction::Encode), files}};
    for (const auto& entry : runs) {
        const CrashScenario& run = entry.first;
        const std::vector<Expected>& expected = entry.second;
        CrashReplayer replayer(m_root);
        const std::size_t states = replayer.forEachState(
            run, [&](const CrashState& state) { expectRecovered(expected, state); });
        EXPECT_GT(states, 20u);
    }
}

// The companion's run into another file: the target is replaced whole by a rename, never
// written in place. The new content gets a hidden temporary name before the rename, also
// where O_TMPFILE works; a power cut between the two leaves that file (the new content,
// plain text after a decryption) beside the target, and the next run on the target must
// take it away.
TEST_F(CrashStateTest, replaced_target_ends_as_it_was_or_whole_after_any_power_cut) {
    const Expected target{"ziel.tol", randomBytes(900, 81), coded(kPlain, Direction::Encode)};
    CrashReplayer replayer(m_root, kInFileOrder);
    const std::size_t states =
        replayer.forEachState({fixtures({target}),
                               [&](const std::string& root) {
                                   ReplaceFile file(root + "/" + target.name);
                                   file.write(target.after.data(), target.after.size());
                                   file.commit();
                               }},
                              [&](const CrashState& state) {
                                  // The next run on the target, even one that then stops: a file
                                  // that an interrupted run left under a temporary name beside it
                                  // must not outlive its start.
                                  { const ReplaceFile next(in(target.name)); }
                                  expectRecovered({target}, state);
                              });
    EXPECT_GT(states, 3u);
}

// A large file's hot zone, here with zones of four sectors: three of them and a short last
// one. After any power cut, recovery with the code and the depth (or without them, where the
// record shows nothing or everything written) leaves the file as it was or whole, no record
// behind, and the next run free to take it.
TEST_F(CrashStateTest, hot_zone_ends_as_it_was_or_whole_after_any_power_cut) {
    const Bytes plain = randomBytes(3 * 2048 + 300, 91);
    const Expected file{"gross.bin", plain, coded(plain, Direction::Encode)};
    CrashReplayer replayer(m_root, kInFileOrder);
    const std::size_t states = replayer.forEachState(hotZone(file), [&](const CrashState& state) {
        expectZoneRecovered(file, state);
        expectRecovered({file}, state);
    });
    EXPECT_GT(states, 10u);
}

// The companion's batch of a large file and small ones in one folder, its list kept, after
// any power cut; then recover for each file, on a file system that does not keep the files'
// times (all set to one old moment). The rerun must refuse every file that is coded, as
// coded by the interrupted batch, and take every file that is still as it was: each is coded
// exactly once.
TEST_F(CrashStateTest, batch_rerun_after_recover_codes_every_file_exactly_once) {
    const Bytes plain = randomBytes(3 * 2048 + 300, 93);
    std::vector<Expected> files{{"gross.bin", plain, coded(plain, Direction::Encode)}};
    for (const Expected& file : batchFiles(Direction::Encode))
        if (file.before != file.after) // an empty file is the same either way
            files.push_back(file);
    const CrashScenario run{
        fixtures(files), [files](const std::string& root) {
            // Never ended here: its last step takes the list away, and
            // from then on its files are its result, as after its end.
            BatchRecords& records = *new BatchRecords(BatchDirection::Encrypt);
            const PassCoder coder(kCode, Direction::Encode, kDepth);
            const std::string large = root + "/" + files[0].name;
            const Fd fd(::open(large.c_str(), O_RDWR | O_CLOEXEC));
            struct stat st {};
            ::fstat(fd.get(), &st);
            records.expect(root, {JournalFileOf(st, large)});
            CodeThroughHotZone(fd.get(), large, Direction::Encode, codedFrom(fd.get(), coder), {},
                               ZoneLayout{2048, 512}, [&] {
                                   const auto whole = CodedFileOf(fd.get(), large);
                                   return whole && records.add(root, {*whole});
                               });
            std::vector<HeldFile> held;
            for (std::size_t i = 1; i < files.size(); ++i)
                held.push_back(HoldFileToCodeInPlace(root + "/" + files[i].name));
            for (const InPlaceOutcome& outcome :
                 CodeFilesInPlace(std::move(held), &records, [&](InPlaceFile& f) {
                     Bytes content = readBytes(f.path());
                     coder.apply(content, 0);
                     f.write(content.data(), content.size());
                 }))
                if (outcome.state != InPlaceOutcome::State::Coded)
                    throw std::runtime_error("not coded: " + outcome.message);
        }};
    CrashReplayer replayer(m_root, kInFileOrder);
    const std::size_t states = replayer.forEachState(run, [&](const CrashState& state) {
        std::string problems;
        {
            ZoneRecovery zone(in(files[0].name));
            if (zone.state() != ZoneRecovery::State::None) {
                const ZoneRecovery::Result result = zone.state() == ZoneRecovery::State::NeedsCode
                                                        ? zone.finish(kCode, kDepth)
                                                        : zone.finish();
                if (!result.finished)
                    problems += "recover " + files[0].name + ": " + result.text + "\n";
            }
        }
        problems += recoverEach(m_root, files);
        const struct timeval old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        for (const Expected& file : files) {
            ::utimes(in(file.name).c_str(), old);
            const Bytes content = readBytes(in(file.name));
            const auto named = CodedByInterruptedBatch(in(file.name));
            if (content == file.after && !state.ended &&
                !(named && named->direction == BatchDirection::Encrypt))
                problems += file.name + " is coded, and the rerun would code it again\n";
            else if (content == file.before && named)
                problems += file.name + " is as it was, and the rerun would leave it\n";
            else if (content != file.after && content != file.before)
                problems += contentNote(content, file) + "\n";
        }
        if (!problems.empty())
            ADD_FAILURE() << problems << "in the state: " << state.text;
    });
    EXPECT_GT(states, 20u);
}

// What lies under a record's name in any state a power cut leaves is the whole record: written
// unnamed and named once flushed, it goes by losing its name, never by being emptied first (a
// power cut between the removal of the name and the flush of its folder brings it back whole).
// Torn afterwards in any such state, beside a file as it was, half overwritten or whole, it
// proves nothing: recover refuses the file and keeps the record, and says nothing it did not
// prove. The journal of one file and the record of a large file's hot zone; also where the
// file system makes no unnamed files, whose temporary name the next run takes away.
TEST_F(CrashStateTest, records_appear_whole_and_a_torn_one_proves_nothing_in_any_state) {
    const Expected small{"brief.txt", kPlain, coded(kPlain, Direction::Encode)};
    const Bytes plain = randomBytes(3 * 2048 + 300, 92);
    const Expected large{"gross.bin", plain, coded(plain, Direction::Encode)};
    const auto journalRecover = [&] {
        const std::string at = in(small.name);
        std::string said;
        const auto inTheWay = JournalInTheWay(at);
        if (inTheWay)
            said += InterruptedRunMessage(at, *inTheWay, {});
        bool failed = inTheWay.has_value();
        for (const FoundJournal& journal : JournalsOf(at))
            for (const RecoveryStep& step : FinishFromJournal(journal, at)) {
                failed = failed && step.result == RecoveryStep::Result::Failed;
                said += "\n" + step.text;
            }
        return std::make_pair(failed, said);
    };
    const auto zoneRecover = [&] {
        ZoneRecovery zone(in(large.name));
        const ZoneRecovery::Result result = zone.finish(kCode, kDepth);
        return std::make_pair(zone.state() == ZoneRecovery::State::Refused && !result.finished,
                              zone.problem() + "\n" + result.text);
    };
    // The next run's first step there: a temporary name left by a power cut goes.
    const auto nextRunStarts = [&](const std::string& name) {
        const Fd folder(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        UnnamedTrustedFile next;
        EXPECT_TRUE(CreateUnnamedTrustedFile(folder.get(), name, next)) << std::strerror(errno);
    };
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files: a temporary name");
        SetUnnamedFilesRefused(!unnamed);
        std::size_t torn = 0;
        CrashReplayer journalReplayer(m_root, kInFileOrder);
        journalReplayer.forEachState(
            singleFile(small, Direction::Encode), [&](const CrashState& state) {
                torn += expectTornRecordRefused(".brief.txt.tolvaran-journal", small.name,
                                                {"emptied", "end cut", "garbled"}, journalRecover,
                                                state);
                recoverEach(m_root, {small});
                nextRunStarts(".brief.txt.tolvaran-journal");
                expectRecovered({small}, state);
            });
        CrashReplayer zoneReplayer(m_root, kInFileOrder);
        zoneReplayer.forEachState(hotZone(large), [&](const CrashState& state) {
            // Its slots are proven by their own checksums; here the record as a whole.
            torn += expectTornRecordRefused(".gross.bin.tolvaran-zone", large.name,
                                            {"emptied", "garbled"}, zoneRecover, state);
            expectZoneRecovered(large, state);
            nextRunStarts(".gross.bin.tolvaran-zone");
            expectRecovered({large}, state);
        });
        SetUnnamedFilesRefused(false);
        EXPECT_GT(torn, 10u); // states with a record: before, during and after the overwrite
        if (HasFailure())
            return;
    }
}

} // namespace
