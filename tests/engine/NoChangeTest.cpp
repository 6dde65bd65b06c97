// Code and depth that change no byte: which pairs they are, and that a run with one is refused
// before any file is opened, created or emptied, in both directions.

#include "EngineFixture.h"

#include "engine/Coding.h"
#include "engine/Errors.h"
#include "engine/NoChange.h"
#include "engine/WorkBuffer.h"

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

// Codes in Windows-1252: "\xED" is í, "\x80" is €.
const struct {
    const char* code;
    std::int64_t depth;
    bool changesNothing;
} kCases[] = {
    {"abc", 256, true},
    {"\xED", 256 * 3, true},
    {"Geheim", 2147483392, true}, // the largest multiple of 256 a depth can be
    {"\xED", 2, true},
    {"0000", 4, true},
    {"\x80", 16, true},
    {"\x80\xED", 16, true},
    // near misses: one step off, or one character that still moves
    {"abc", 255, false},
    {"abc", 257, false},
    {"\xED", 1, false},
    {"\xED", 3, false},
    {"0000", 2, false},
    {"0001", 4, false},
    {"\x80", 8, false},
    {"\x80\xED", 2, false},
    {"Geheim", 2147483647, false},
    // no run at all: the run's own rules apply
    {"abc", 0, false},
    {"", 256, false},
};

TEST(ChangesNoByte, TableOfCodesAndDepths) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.code) + " at depth " + std::to_string(c.depth));
        EXPECT_EQ(ChangesNoByte(c.code, c.depth), c.changesNothing);
        if (c.depth < 1 || !*c.code)
            continue;
        // Against the cipher itself: a file holding every byte value under every code position.
        Bytes data(256 * std::string_view(c.code).size());
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i / std::string_view(c.code).size());
        Bytes coded = data;
        PassCoder(c.code, Direction::Encode, static_cast<std::uint64_t>(c.depth)).apply(coded, 0);
        EXPECT_EQ(coded == data, c.changesNothing);
    }
}

using NoChangeRun = TempFolder;

TEST_F(NoChangeRun, IsRefusedBeforeAnyFileIsTouchedAndSaysWhy) {
    writeBytes(path("f"), {1, 2, 3});
    writeBytes(path("old"), {4});
    RecordingDisplay display;
    display.minimized = true;
    DisplayScope scope(&display);
    for (const auto run : {&EncodeFile, &DecodeFile}) {
        for (const std::string& target : {path("new"), path("old"), path("f")}) {
            try {
                run(256, "Geheim", path("f"), target);
                ADD_FAILURE() << "ran with a depth of 256";
            } catch (const EInOutError&) {
                ADD_FAILURE() << "not the refusal but a file error";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("modulo 256"), std::string::npos);
                EXPECT_NE(std::string(e.what()).find("andere Schlüssel-Tiefe"), std::string::npos);
            }
        }
    }
    EXPECT_TRUE(display.events.empty());
    EXPECT_FALSE(std::filesystem::exists(path("new")));
    EXPECT_EQ(readBytes(path("old")), (Bytes{4}));
    EXPECT_EQ(readBytes(path("f")), (Bytes{1, 2, 3}));
    EXPECT_FALSE(heldByUs(path("f")));

    // A near miss still runs.
    EncodeFile(255, "Geheim", path("f"), path("new"));
    EXPECT_NE(readBytes(path("new")), (Bytes{1, 2, 3}));
}

} // namespace
