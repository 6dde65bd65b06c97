// Encryptions that would leave bytes in the clear: which bytes and how many, against what the
// cipher itself does to a file; the nearest depths at which every byte changes; the words of
// the refusal; and that the run refuses such an encryption before any file is touched, while
// decryption and an empty file always run.

#include "EngineFixture.h"

#include "engine/Cipher.h"
#include "engine/Coding.h"
#include "engine/Errors.h"
#include "engine/NoChange.h"
#include "engine/WorkBuffer.h"

#include <limits>

using namespace tolvaran;
using namespace tolvaran::enginetest;
using namespace std::string_view_literals;

namespace {

constexpr std::int64_t kHighestDepth = std::numeric_limits<std::int32_t>::max();

// Bytes that `depth` encryption passes of `code` leave as they were in a file of `length`
// bytes, by coding one (every byte value turns up under every code position).
std::uint64_t UnchangedByTheCipher(std::string_view code, std::int64_t depth,
                                   std::uint64_t length) {
    Bytes plain = randomBytes(length, 5);
    Bytes coded = plain;
    PassCoder(code, Direction::Encode, static_cast<std::uint64_t>(depth)).apply(coded, 0);
    std::uint64_t same = 0;
    for (std::size_t j = 0; j < plain.size(); ++j)
        same += plain[j] == coded[j];
    return same;
}

// Codes in Windows-1252: "\xED" is í, "\x80" is €.
const struct {
    std::string_view code;
    std::int64_t depth;
    std::uint64_t length;
    std::uint64_t unchanged; // worked out by hand from the character shifts
} kCases[] = {
    // Only the characters that meet a file count: '0' cancels at 4, 'A' does not.
    {"0A", 4, 1, 1},
    {"0A", 4, 2, 1},
    {"A0", 4, 1, 0},
    {"0A", 3, 1, 0},
    // Some characters cancel: H, u, n and d at 128, not 1; G and h of "Geheim"; '0' at 1000.
    {"Hund1", 128, 29, 24},
    {"Hund1", 128, 3, 3},
    {"Geheim", 128, 12, 4},
    {"0x", 1000, 10, 5},
    {"0x", 128, 10, 10},
    // All of them cancel.
    {"Passwort", 128, 29, 29},
    {"abc", 256, 7, 7},
    {"Geheim", 2147483392, 100, 100}, // the largest multiple of 256 a depth can be
    {"\x80\xED", 16, 9, 9},
    // An empty file has nothing to leave in the clear, whatever the code and the depth.
    {"abc", 256, 0, 0},
    {"Passwort", 128, 0, 0},
    // None of them cancels; no run at all.
    {"Hund1", 127, 29, 0},
    {"Geheim", kHighestDepth, 100, 0},
    {"abc", 0, 7, 0},
    {"", 256, 0, 0},
};

TEST(ClearBytes, CountsTheBytesThatTheCipherLeaves) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.code) + " at depth " + std::to_string(c.depth) + ", " +
                     std::to_string(c.length) + " bytes");
        const CodedLength lengths[] = {c.length};
        const ClearBytes clear = FindClearBytes(c.code, c.depth, lengths);
        EXPECT_EQ(clear.bytes, c.unchanged);
        EXPECT_EQ(clear.any(), c.unchanged > 0);
        EXPECT_FALSE(clear.ofStream);
        if (c.depth < 1)
            continue;
        EXPECT_EQ(UnchangedByTheCipher(c.code, c.depth, c.length), c.unchanged);
        if (!clear.any())
            continue;
        // The depths named change every byte, and none between them and this one does.
        ASSERT_TRUE(clear.below && clear.above);
        EXPECT_EQ(UnchangedByTheCipher(c.code, *clear.below, c.length), 0u);
        EXPECT_EQ(UnchangedByTheCipher(c.code, *clear.above, c.length), 0u);
        for (std::int64_t d = *clear.below + 1; d < *clear.above; ++d)
            EXPECT_GT(UnchangedByTheCipher(c.code, d, c.length), 0u) << "depth " << d;
    }
}

TEST(ClearBytes, NamedDepthsStayWithinTheDepthRange) {
    const CodedLength one[] = {std::uint64_t{5}};
    // í cancels at every even depth.
    const ClearBytes top = FindClearBytes("\xED", kHighestDepth - 1, one);
    EXPECT_EQ(top.below, kHighestDepth - 2);
    EXPECT_EQ(top.above, kHighestDepth);
    // A NUL code byte shifts by nothing at any depth: no depth can be named.
    const ClearBytes never = FindClearBytes("a\0"sv, 3, one);
    EXPECT_EQ(never.bytes, 2u);
    EXPECT_FALSE(never.below);
    EXPECT_FALSE(never.above);
    EXPECT_NE(ClearBytesMessage(never).find("keine Schlüssel-Tiefe jedes Byte"), std::string::npos);
}

TEST(ClearBytes, AStreamMeetsEveryCodeCharacterAndFilesAddUp) {
    const CodedLength stream[] = {std::nullopt};
    const ClearBytes s = FindClearBytes("1Hund", 128, stream);
    EXPECT_TRUE(s.ofStream);
    EXPECT_TRUE(s.any());
    EXPECT_EQ(s.cancelling, 4u);
    EXPECT_EQ(s.meeting, 5u);
    // A long buffer shows the same: of the first five bytes, four stay.
    EXPECT_EQ(UnchangedByTheCipher("1Hund", 128, 5), 4u);
    // "1" alone meets a one-byte file, and it changes it.
    const CodedLength shortFile[] = {std::uint64_t{1}};
    EXPECT_FALSE(FindClearBytes("1Hund", 128, shortFile).any());

    // Files coded in place in one run: their bytes add up.
    const CodedLength files[] = {std::uint64_t{3}, std::uint64_t{29}, std::uint64_t{0}};
    const ClearBytes many = FindClearBytes("Hund1", 128, files);
    EXPECT_EQ(many.bytes,
              UnchangedByTheCipher("Hund1", 128, 3) + UnchangedByTheCipher("Hund1", 128, 29));
    EXPECT_FALSE(many.ofStream);
}

TEST(ClearBytes, MessageSaysHowManyAndWhereEveryByteChanges) {
    const struct {
        std::string_view code;
        std::int64_t depth;
        CodedLength length;
        std::vector<std::string> parts;
    } cases[] = {
        {"0A", 4, 1, {"Bitte Schlüssel-Tiefe 3 oder 5 wählen", "bliebe 1 Byte unverschlüsselt"}},
        {"Hund1",
         128,
         29,
         {"blieben 24 Bytes unverschlüsselt: Bei dieser Tiefe ändern 4 Code-Zeichen nichts"}},
        {"0x", 1000, 10, {"Tiefe 999 oder 1001", "blieben 5 Bytes", "ändert ein Code-Zeichen"}},
        // Large counts grouped by thousands: four of five characters of 150 MiB.
        {"Hund1", 128, 157286400, {"blieben 125.829.120 Bytes unverschlüsselt"}},
        {"Hund1", 128, std::nullopt, {"unverschlüsselt, das auf 4 der 5 Code-Zeichen trifft"}},
        {"abc", 256, std::nullopt, {"Tiefe 255 oder 257", "bliebe jedes Byte unverschlüsselt"}},
    };
    for (const auto& c : cases) {
        const CodedLength lengths[] = {c.length};
        const std::string text = ClearBytesMessage(FindClearBytes(c.code, c.depth, lengths));
        for (const std::string& part : c.parts)
            EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
        EXPECT_EQ(text.rfind("Bitte ", 0), 0u) << text; // the depths to pick come first
        EXPECT_NE(text.back(), '.') << text;            // the report adds the full stop
    }
}

using ClearBytesRun = TempFolder;

TEST_F(ClearBytesRun, EncryptionIsRefusedBeforeAnyFileIsTouched) {
    writeBytes(path("f"), {1, 2, 3});
    writeBytes(path("one"), {7});
    writeBytes(path("old"), {4});
    RecordingDisplay display;
    display.needs.minimise = true;
    DisplayScope scope(&display);
    const struct {
        std::int32_t depth;
        const char* code;
        std::string source;
    } refused[] = {{256, "Geheim", path("f")}, {4, "0A", path("one")}, {128, "Hund1", path("f")}};
    for (const auto& r : refused) {
        for (const std::string& target : {path("new"), path("old"), r.source}) {
            SCOPED_TRACE(std::string(r.code) + " into " + target);
            try {
                EncodeFile(r.depth, r.code, r.source, target);
                ADD_FAILURE() << "ran";
            } catch (const EInOutError&) {
                ADD_FAILURE() << "not the refusal but a file error";
            } catch (const ChoiceRefused& e) {
                EXPECT_NE(std::string(e.what()).find("unverschlüsselt"), std::string::npos)
                    << e.what();
            }
        }
    }
    EXPECT_TRUE(display.events.empty());
    EXPECT_FALSE(std::filesystem::exists(path("new")));
    EXPECT_EQ(readBytes(path("old")), (Bytes{4}));
    EXPECT_EQ(readBytes(path("f")), (Bytes{1, 2, 3}));
    EXPECT_EQ(readBytes(path("one")), (Bytes{7}));
    EXPECT_FALSE(heldByUs(path("f")));

    // One step off, the same code runs and changes every byte.
    EncodeFile(129, "Hund1", path("f"), path("new"));
    const Bytes coded = readBytes(path("new"));
    ASSERT_EQ(coded.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_NE(coded[j], readBytes(path("f"))[j]);
}

TEST_F(ClearBytesRun, DecryptionAndAnEmptyFileAlwaysRun) {
    DisplayScope scope(nullptr);
    // A file "encrypted" at a cancelling depth by an older version must still open.
    writeBytes(path("old-coded"), {'S', 'e', 'h', 'r'});
    // Of "Hund1" only '1' moves at depth 128, and it meets no byte of four.
    DecodeFile(128, "Hund1", path("old-coded"), path("plain"));
    EXPECT_EQ(readBytes(path("plain")), (Bytes{'S', 'e', 'h', 'r'}));
    DecodeFile(256, "Geheim", path("old-coded"), path("old-coded"));
    EXPECT_EQ(readBytes(path("old-coded")), (Bytes{'S', 'e', 'h', 'r'}));

    writeBytes(path("empty"), {});
    EncodeFile(256, "Geheim", path("empty"), path("empty-coded"));
    EXPECT_TRUE(std::filesystem::exists(path("empty-coded")));
    EXPECT_TRUE(readBytes(path("empty-coded")).empty());
}

} // namespace
