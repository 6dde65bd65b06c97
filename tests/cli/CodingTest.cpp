// The companion codes exactly as the window's engine does, and undoes its own work.
#include "CliFixture.h"

#include "engine/Coding.h"

#include <random>

namespace clitest {
namespace {

using Coding = CliTest;

// Engine and companion code the same plain file, and the results are compared byte for byte in
// both directions. 1048576 leaves 4 when divided by 7, so the second piece must start at the fifth
// code character; starting over at the first would show from that byte on.
TEST_F(Coding, GivesTheBytesOfTheWindowsEngine) {
    // Sizes around the companion's 1 MiB piece with a 7-character code, so that a piece
    // starting at the wrong code position shows; "Grüße" checks the Windows-1252 conversion.
    const struct {
        std::size_t size;
        std::string code; // as typed, UTF-8
        // "Grüße" is split before its last letter below because "e" is a hex digit and would be
        // read as part of the escape \xdf.
        std::string cp1252;
        int depth;
    } cases[] = {
        {(1u << 20) * 2 + 5, "Kodewrt", "Kodewrt", 3},
        {(1u << 20) + 1, "Grüße",
         "Gr\xfc\xdf"
         "e",
         1000},
        {4097, "x", "x", 2147483647},
        {0, "leer", "leer", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", depth " + std::to_string(c.depth));
        // The size doubles as the seed, so each case codes the same bytes on every run.
        put(path("plain"), randomBytes(c.size, static_cast<std::uint32_t>(c.size)));
        const std::string code = codeFile(c.code);
        const std::string depth = std::to_string(c.depth);

        tolvaran::EncodeFile(c.depth, c.cp1252, path("plain"), path("window.enc"));
        // The depth is given here as "-d N" and below as "--depth=N", so both spellings are
        // covered.
        ASSERT_EQ(run({"encrypt", "-d", depth, "--code-file", code, path("plain"), path("cli.enc")})
                      .status,
                  0);
        EXPECT_TRUE(get(path("cli.enc")) == get(path("window.enc")));

        // Decoding takes any bytes, so the plain file serves as input here too; this checks
        // decrypt without relying on the result of encrypt.
        tolvaran::DecodeFile(c.depth, c.cp1252, path("plain"), path("window.dec"));
        ASSERT_EQ(run({"decrypt", "--depth=" + depth, "--code-file", code, path("plain"),
                       path("cli.dec")})
                      .status,
                  0);
        EXPECT_TRUE(get(path("cli.dec")) == get(path("window.dec")));
    }
}

TEST_F(Coding, EncryptThenDecryptRestoresRandomFiles) {
    // The fixed seed makes all six rounds repeatable; the trace below names the values of a
    // failing one.
    std::mt19937 random(4711);
    for (int round = 0; round < 6; ++round) {
        const std::size_t size = random() % 3000000;
        const int depth = static_cast<int>(random() % 100000) + 1;
        std::string code;
        // Gives 1 to 20 characters from '!' (33) to '~' (126). These are ASCII, so typed and
        // converted code are the same bytes.
        for (std::size_t i = random() % 20 + 1; i > 0; --i)
            code += static_cast<char>('!' + random() % 94);
        SCOPED_TRACE("size " + std::to_string(size) + ", depth " + std::to_string(depth) +
                     ", code " + code);
        const std::string plain = randomBytes(size, static_cast<std::uint32_t>(round));
        put(path("file"), plain);
        const std::string codePath = codeFile(code);
        const std::string d = std::to_string(depth);

        // One round through a separate target, one in place.
        ASSERT_EQ(
            run({"encrypt", "-d" + d, "--code-file", codePath, path("file"), path("coded")}).status,
            0);
        // Each pass shifts a byte by a fixed amount modulo 256, so a depth such as 512 adds up to
        // no shift at all and leaves the file as it was. An empty file has nothing to change
        // either.
        if (size > 0 && depth % 256 != 0) {
            EXPECT_FALSE(get(path("coded")) == plain);
        }
        ASSERT_EQ(
            run({"decrypt", "-d", d, "--code-file", codePath, "--in-place", path("coded")}).status,
            0);
        EXPECT_TRUE(get(path("coded")) == plain);
        EXPECT_TRUE(get(path("file")) == plain) << "the source of a separate target changed";
    }
}

TEST_F(Coding, InPlaceCodesEveryFileOnItsOwnAndKeepsLinks) {
    // 5000 leaves 2 when divided by the 3 characters of the code. If the code position ran on from
    // the first file into the second, "b" would begin with 'c' instead of 'a' and differ from its
    // expected bytes.
    const std::string a = randomBytes(5000, 1), b = randomBytes(7, 2);
    put(path("a"), a);
    put(path("b"), b);
    std::filesystem::create_symlink("b", dir / "link");
    const std::string code = codeFile("abc");
    // Depth 1 matches the runs below, which give no -d and so use the companion's default.
    tolvaran::EncodeFile(1, "abc", path("a"), path("a.expected"));
    tolvaran::EncodeFile(1, "abc", path("b"), path("b.expected"));

    ASSERT_EQ(run({"encrypt", "--code-file", code, "--in-place", path("a"), path("link")}).status,
              0);
    EXPECT_EQ(get(path("a")), get(path("a.expected")));
    // "b" was named only through the link, so its coded bytes show that the link was followed.
    EXPECT_EQ(get(path("b")), get(path("b.expected")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));

    // Names "b" directly this time, undoing what was coded through the link.
    ASSERT_EQ(
        run({"decrypt", "-q", "--code-file", code, "--in-place", path("a"), path("b")}).status, 0);
    EXPECT_EQ(get(path("a")), a);
    EXPECT_EQ(get(path("b")), b);
    // The exact set shows that coding in place leaves no extra file behind in the folder.
    EXPECT_EQ(names(),
              (std::set<std::string>{"a", "b", "link", "code.txt", "a.expected", "b.expected"}));
}

// A target that is a dangling symbolic link is created where the link points, as a missing
// target is created; the link stays a link.
TEST_F(Coding, ADanglingLinkAsTargetCreatesTheFileItPointsTo) {
    put(path("plain"), "Inhalt");
    std::filesystem::create_directory(dir / "sub");
    // A relative link counts from the folder that holds it, not from the working directory. "sub"
    // exists but "neu" does not, so the link dangles until the run creates the file.
    std::filesystem::create_symlink("sub/neu", dir / "link");
    tolvaran::EncodeFile(1, "abc", path("plain"), path("expected"));
    const Result r = run({"encrypt", "--code-file", codeFile("abc"), path("plain"), path("link")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    // Had the file not been created, get() would return an empty string, which cannot equal the
    // six coded bytes of "Inhalt".
    EXPECT_EQ(get(path("sub/neu")), get(path("expected")));
}

} // namespace
} // namespace clitest
