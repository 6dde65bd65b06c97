// The coding run: what it shows and in which order, what it leaves in the files, and that
// decoding restores what encoding made.

#include "EngineFixture.h"

#include "engine/Coding.h"
#include "engine/Errors.h"
#include "engine/WorkBuffer.h"

#include <algorithm>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

using Event = RecordingDisplay::Event;

// Every expected caption starts with this text, leading space included; alone it is the caption
// that a finished run leaves.
const std::string kTitle = " Tolvaran 3.0d";

class CodingTest : public TempFolder {
  protected:
    // Googletest calls this even after a failed ASSERT, so files of a run that a test broke off
    // are dealt with before the base class finishes.
    void TearDown() override {
        CloseWorkFiles();
        TempFolder::TearDown();
    }
};

// The byte cipher written out step by step from its formulas, one pass at a time.
Bytes codedByHand(Bytes data, const std::string& code, int depth, bool encode) {
    // Uses none of the engine's byte functions, so a mistake there cannot hide in the expected
    // bytes. As j % code.size() needs a divisor, the code may be empty just when the data is.
    for (int pass = 0; pass < depth; ++pass) {
        for (std::size_t j = 0; j < data.size(); ++j) {
            const int k = static_cast<unsigned char>(code[j % code.size()]);
            const int t = k / 10, o = k % 10;
            const bool match = (t % 2) == (o % 2);
            int x = data[j];
            // Decoding takes the encoding steps back in reverse order. With x=200 and k=95, t=9
            // and o=5 are both odd: 200 + 10 - 45 = 165, then 165 - 95 = 70; back again, 70 + 95 =
            // 165 and 165 + 45 - 10 = 200.
            if (encode) {
                x = x + 2 * o - t * o;
                x = match ? x - k : x + k;
            } else {
                x = match ? x + k : x - k;
                x = x + t * o - 2 * o;
            }
            // In C++ the remainder of a negative number is not positive, hence the added 256. For
            // x=0 and k=255 the sum is -370; -370 % 256 = -114, and adding 256 gives 142.
            data[j] = static_cast<std::uint8_t>(((x % 256) + 256) % 256);
        }
    }
    return data;
}

// The tests hand over full paths, but the captions carry the bare file name; the same goes for
// saveCaption.
std::string readCaption(const std::string& name) {
    return kTitle + " - Datei " + name + " wird eingelesen...";
}
std::string saveCaption(const std::string& name) {
    return kTitle + " - Datei " + name + " wird gespeichert...";
}

TEST_F(CodingTest, CaptionsForEachDepthAndOption) {
    // With 5000 bytes the last index is 4999, so neighbouring bytes are less than one percent
    // apart and the bar meets every value from 0 to 100.
    writeBytes(path("plain.txt"), randomBytes(5000, 1));
    const std::string read = readCaption("plain.txt"), save = saveCaption("out.bin");
    // A shown run has one caption per pass; a fast run has a single one whatever its depth, worded
    // by direction. Loading, saving and the bare title frame both.
    struct Case {
        bool encode, fast;
        int depth;
        std::vector<std::string> captions;
    } cases[] = {
        {true, false, 1, {read, kTitle + " - Durchlauf 1 von 1", save, kTitle}},
        {false,
         false,
         3,
         {read, kTitle + " - Durchlauf 1 von 3", kTitle + " - Durchlauf 2 von 3",
          kTitle + " - Durchlauf 3 von 3", save, kTitle}},
        {true, true, 1, {read, kTitle + " - Kodierung im Gange, bitte warten...", save, kTitle}},
        {false, true, 3, {read, kTitle + " - Dekodierung im Gange, bitte warten...", save, kTitle}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.fast ? " fast" : " shown"));
        RecordingDisplay display;
        display.needs.showPasses = !c.fast;
        // The scope is declared after the display it is given, so it ends first, while the display
        // still exists.
        DisplayScope scope(&display);
        (c.encode ? EncodeFile : DecodeFile)(c.depth, "Geheim", path("plain.txt"), path("out.bin"));
        EXPECT_EQ(display.captions(), c.captions);
        // Only the pass captions may be gathered by the display; every other caption comes
        // before long work and must show at once.
        for (const auto& e : display.events) {
            if (e.kind == Event::Caption || e.kind == Event::PassCaption) {
                // Compares two truth values, so it fails both for a pass caption sent as an
                // ordinary one and for an ordinary caption sent as a pass caption.
                EXPECT_EQ(e.kind == Event::PassCaption,
                          e.caption.find(" - Durchlauf ") != std::string::npos)
                    << e.caption;
            }
        }
        const auto positions = display.positions();
        if (c.fast) {
            EXPECT_EQ(positions, std::vector<int>{0}); // only the reset at the end
        } else {
            // Every pass runs the bar from 0 to 100, one step per percent, and it stays there.
            std::vector<int> onePass(101);
            for (int i = 0; i <= 100; ++i)
                onePass[static_cast<std::size_t>(i)] = i;
            std::vector<int> expected;
            for (int p = 0; p < c.depth; ++p)
                expected.insert(expected.end(), onePass.begin(), onePass.end());
            EXPECT_EQ(positions, expected);
        }
        // back() on an empty vector is undefined, so the test has to stop here if nothing was
        // recorded.
        ASSERT_FALSE(display.events.empty());
        EXPECT_EQ(display.events.back().kind, Event::Focus);
    }
}

// The positions of one pass: the distinct values of floor(j * 100 / LastIndex) in order.
TEST_F(CodingTest, PositionsRiseThroughEachPercentOnceForAnySize) {
    // Up to 100 bytes the bar skips values: 4 bytes give 0, 33, 66, 100. With 101 bytes each byte
    // is exactly one percent; above that several bytes share a value.
    for (const std::size_t size : {1u, 2u, 3u, 4u, 7u, 100u, 101u, 102u, 199u, 4097u}) {
        SCOPED_TRACE(size);
        // The size doubles as the seed, so the comparison below can make the same content again.
        writeBytes(path("f"), randomBytes(size, static_cast<std::uint32_t>(size)));
        RecordingDisplay display;
        DisplayScope scope(&display);
        EncodeFile(2, "ab", path("f"), path("g"));
        std::vector<int> onePass;
        // A separate case because the last index is 0 here and the formula would divide by it.
        if (size == 1) {
            onePass = {100}; // the only byte is the whole file
        } else {
            const std::size_t last = size - 1;
            for (std::size_t j = 0; j <= last; ++j) {
                const int q = static_cast<int>(j * 100 / last);
                // The quotient never falls as j grows, so a look at the last entry is enough to
                // keep each value once.
                if (onePass.empty() || onePass.back() != q)
                    onePass.push_back(q);
            }
        }
        std::vector<int> expected = onePass;
        // The second pass reports its values afresh, even if the first of them equals the last one
        // shown: a file of one byte gives 100 twice.
        expected.insert(expected.end(), onePass.begin(), onePass.end());
        EXPECT_EQ(display.positions(), expected);
        EXPECT_EQ(readBytes(path("g")),
                  codedByHand(randomBytes(size, static_cast<std::uint32_t>(size)), "ab", 2, true));
    }
    // A file of two bytes: 0, then 100.
    writeBytes(path("two"), {1, 2});
    RecordingDisplay display;
    DisplayScope scope(&display);
    EncodeFile(1, "x", path("two"), path("two.out"));
    EXPECT_EQ(display.positions(), (std::vector<int>{0, 100}));
}

TEST_F(CodingTest, AnEmptyFileShowsEveryPassMovesNoBarAndTakesAnyCode) {
    writeBytes(path("empty"), {});
    // The target starts with two bytes, so the final size of 0 proves that its old content was
    // replaced and not just left alone.
    writeBytes(path("out"), {5, 5});
    RecordingDisplay display;
    DisplayScope scope(&display);
    // The empty code passes because there is no byte to code; with content it would be refused.
    EncodeFile(2, "", path("empty"), path("out"));
    EXPECT_EQ(
        display.captions(),
        (std::vector<std::string>{readCaption("empty"), kTitle + " - Durchlauf 1 von 2",
                                  kTitle + " - Durchlauf 2 von 2", saveCaption("out"), kTitle}));
    EXPECT_TRUE(display.positions().empty());
    EXPECT_TRUE(std::filesystem::exists(path("out")));
    EXPECT_EQ(std::filesystem::file_size(path("out")), 0u);
}

TEST_F(CodingTest, MinimisingComesBeforeTheLoadAndRestoringAfterTheFocus) {
    writeBytes(path("f"), {1, 2, 3});
    RecordingDisplay display;
    display.needs.minimise = true;
    display.needs.showPasses = false;
    DisplayScope scope(&display);
    // Source and target are the same file, so this is also an in-place run.
    DecodeFile(1, "k", path("f"), path("f"));
    auto& e = display.events;
    // The indexes below need all eight events: minimise, the captions for loading, coding, saving
    // and the bare title, then the bar's reset, focus and restore.
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[0].kind, Event::Minimize);
    EXPECT_EQ(e[1].caption, readCaption("f"));
    EXPECT_EQ(e[4].caption, kTitle);
    EXPECT_EQ(e[5].kind, Event::Progress);
    EXPECT_EQ(e[6].kind, Event::Focus);
    EXPECT_EQ(e[7].kind, Event::Restore);
}

// A display that does not say what runs need gets what the window's unchecked options give:
// every pass shown, the windows left as they are.
TEST_F(CodingTest, ADisplayThatAsksForNothingShowsEveryPassInPlace) {
    struct AsksForNothing : RecordingDisplay {
        // Names the base version outright and so steps past the one in RecordingDisplay, which
        // would report the needs set below.
        RunNeeds runNeeds() const override { return RunDisplay::runNeeds(); }
    };
    writeBytes(path("f"), {1, 2, 3});
    AsksForNothing display;
    // Both values are the opposite of what is expected: if they were read, a single coding caption
    // and a Minimize event would show up.
    display.needs = {.showPasses = false, .minimise = true}; // left unread
    DisplayScope scope(&display);
    EncodeFile(2, "k", path("f"), path("g"));
    EXPECT_EQ(display.captions(), (std::vector<std::string>{
                                      readCaption("f"), kTitle + " - Durchlauf 1 von 2",
                                      kTitle + " - Durchlauf 2 von 2", saveCaption("g"), kTitle}));
    for (const auto& e : display.events)
        EXPECT_NE(e.kind, Event::Minimize);
}

TEST_F(CodingTest, ADepthBelowOneTouchesNothing) {
    writeBytes(path("f"), {1, 2, 3});
    // The smallest int is written as a difference because 2147483648 does not fit an int.
    for (const int depth : {0, -1, -2147483647 - 1}) {
        RecordingDisplay display;
        display.needs.minimise = true;
        DisplayScope scope(&display);
        // The empty code would be refused for this file with content, but no exception comes: the
        // depth is looked at first.
        EncodeFile(depth, "", path("f"), path("new"));
        EXPECT_TRUE(display.events.empty());
        EXPECT_FALSE(std::filesystem::exists(path("new")));
        EXPECT_EQ(readBytes(path("f")), (Bytes{1, 2, 3}));
    }
}

TEST_F(CodingTest, AnEmptyCodeIsRefusedForAFileWithContentBeforeAnythingHappens) {
    writeBytes(path("f"), {1, 2, 3});
    writeBytes(path("old"), {4});
    RecordingDisplay display;
    display.needs.minimise = true;
    DisplayScope scope(&display);
    // The three targets are one that does not exist, one with old content, and the source itself.
    for (const std::string& target : {path("new"), path("old"), path("f")}) {
        try {
            EncodeFile(1, "", path("f"), target);
            ADD_FAILURE() << "coded without a code";
        } catch (const EInOutError&) {
            ADD_FAILURE() << "not a file error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("Code"), std::string::npos);
        }
    }
    // One display served all three attempts. Although it asks for minimising, not even that was
    // recorded, so the refusal comes before the windows are touched.
    EXPECT_TRUE(display.events.empty());
    EXPECT_FALSE(std::filesystem::exists(path("new")));
    EXPECT_EQ(readBytes(path("old")), (Bytes{4}));
    EXPECT_EQ(readBytes(path("f")), (Bytes{1, 2, 3}));
}

TEST_F(CodingTest, AFailedRunKeepsItsLastCaptionAndHoldsNoFile) {
    writeBytes(path("f"), {1, 2, 3});
    RecordingDisplay display;
    display.needs.minimise = true;
    DisplayScope scope(&display);
    // The target's folder does not exist. The source has been announced by then, but no pass has,
    // so the run fails before it starts coding.
    EXPECT_THROW(EncodeFile(1, "k", path("f"), path("nofolder/x")), EInOutError);
    EXPECT_EQ(display.captions(), std::vector<std::string>{readCaption("f")});
    // Neither Focus nor Restore follows a failure: what comes after a finished run is left out.
    EXPECT_EQ(display.events.size(), 2u); // the minimised windows and the caption
    EXPECT_FALSE(heldByUs(path("f")));
}

// A close request ends the run after the pass at hand: no further pass, no save, the old
// target and the in-place source as they were, no file held, nothing left in the folder.
TEST_F(CodingTest, ACloseRequestEndsTheRunAfterThePassAtHandAndWritesNothing) {
    struct ClosingDisplay : RecordingDisplay {
        std::size_t closeAfterPass = 0;
        // Counts the pass captions recorded so far, so the answer turns to true once the chosen
        // pass has been announced and stays true.
        bool closeRequested() override {
            return static_cast<std::size_t>(
                       std::count_if(events.begin(), events.end(), [](const Event& e) {
                           return e.kind == Event::PassCaption;
                       })) >= closeAfterPass;
        }
    };
    writeBytes(path("src"), {1, 2, 3});
    writeBytes(path("dst"), {7, 7});
    for (const bool inPlace : {false, true})
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(inPlace ? "in place" : "two files") + (fast ? ", fast" : ""));
            ClosingDisplay display;
            display.needs.showPasses = !fast;
            // A fast run records no PassCaption and its count stays 0, so a limit of 0 is what
            // makes the request come at all. With 2, the run finishes pass 2 of 5 and never
            // announces the third.
            display.closeAfterPass = fast ? 0 : 2;
            DisplayScope scope(&display);
            const std::string target = inPlace ? path("src") : path("dst");
            EXPECT_THROW(EncodeFile(5, "k", path("src"), target), RunStopped);
            const auto captions = display.captions();
            ASSERT_FALSE(captions.empty());
            EXPECT_EQ(captions.back(), fast ? kTitle + " - Kodierung im Gange, bitte warten..."
                                            : kTitle + " - Durchlauf 2 von 5");
            EXPECT_EQ(readBytes(path("src")), (Bytes{1, 2, 3}));
            EXPECT_EQ(readBytes(path("dst")), (Bytes{7, 7}));
            EXPECT_FALSE(heldByUs(path("src")));
            // The folder holds src and dst and nothing else; a helper file left behind by the
            // stopped run would make it three.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2);
        }
}

// The coded bytes match the cipher's formulas applied pass by pass, whichever way the run
// takes (one sweep or shown passes, two files or in place, with or without a display), and
// decoding with the same code and depth restores the file.
TEST_F(CodingTest, EncodingMatchesTheFormulasAndDecodingRestores) {
    std::mt19937 rng(42);
    for (int round = 0; round < 12; ++round) {
        // The size may be 0, and the depth below goes up to 300, past the 256 passes after which
        // the shifts repeat.
        const std::size_t size = rng() % 9000;
        const Bytes plain = randomBytes(size, static_cast<std::uint32_t>(rng()));
        std::string code(1 + rng() % 12, '\0');
        for (auto& ch : code)
            ch = static_cast<char>(rng());
        const int depth = 1 + static_cast<int>(rng() % 300);
        // The remainders mix the ways of running over the 12 rounds. Round 9, for one, shows its
        // passes, works in place and has a display; rounds 3, 7 and 11 run without one.
        const bool fast = round % 2 == 0, inPlace = round % 3 == 0, shown = round % 4 != 3;
        SCOPED_TRACE("size " + std::to_string(size) + " depth " + std::to_string(depth));

        // Written anew in each round, since an in-place round overwrites this file with the coded
        // bytes. For the same reason the comparisons use the copy in memory.
        writeBytes(path("plain"), plain);
        const std::string coded = inPlace ? path("plain") : path("coded");
        RecordingDisplay display;
        display.needs.showPasses = !fast;
        SetRunDisplay(shown ? &display : nullptr);
        EncodeFile(depth, code, path("plain"), coded);
        EXPECT_EQ(readBytes(coded), codedByHand(plain, code, depth, true));
        DecodeFile(depth, code, coded, path("back"));
        // The display ends with the round, so its pointer is withdrawn before that.
        SetRunDisplay(nullptr);
        EXPECT_EQ(readBytes(path("back")), plain);
    }
    // The decoder follows the formulas on its own too.
    const Bytes some = randomBytes(777, 9);
    writeBytes(path("x"), some);
    // These bytes were never encoded, so the decoder is measured against the formulas directly and
    // an error shared with the encoder cannot cancel out. The q is no hex digit and so ends the
    // escape before it: the code has three characters.
    DecodeFile(3, "\xFF\x01q", path("x"), path("y"));
    EXPECT_EQ(readBytes(path("y")), codedByHand(some, "\xFF\x01q", 3, false));
}

} // namespace
