// File name parts as labels and captions show them.

#include "engine/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

using namespace tolvaran;

namespace {

TEST(PathsTest, FileNameDisplayIsWhatFollowsTheLastSlash) {
    const std::string long300(300, 'a');
    const std::string umlaut = "\xC3\xA4"; // ä in UTF-8
    std::string longUtf8;
    for (int i = 0; i < 300; ++i)
        longUtf8 += umlaut;
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/brief.txt", "brief.txt"},
        {"brief.txt", "brief.txt"},
        {"/home/u/", ""},
        {"C:\\docs\\a:b.txt", "C:\\docs\\a:b.txt"}, // ordinary characters
        {"/x/" + long300, std::string(255, 'a')},
        // Counted in characters, not bytes, and never cut inside one.
        {"/x/" + longUtf8, longUtf8.substr(0, 510)},
        {"/x/M\xFC"
         "ller",
         "M\xC3\xBCller"}, // Windows-1252 bytes shown as such
        {"/x/caf\xC3\xA9", "caf\xC3\xA9"},
        // Control characters never reach a label or a caption raw: quoted as on a terminal.
        {"/x/brief\n.txt", "'brief'$'\\n''.txt'"},
        {"/x/a\x1b[2Jb", "'a'$'\\033''[2Jb'"},
        {"/x/" + long300 + "\n", std::string(255, 'a')}, // cut before it is looked at
        {"/x/" + std::string(254, 'a') + "\t", "'" + std::string(254, 'a') + "'$'\\t'"},
    };
    for (const auto& [path, display] : cases)
        EXPECT_EQ(FileNameDisplay(path), display) << path.substr(0, 40);
}

TEST(PathsTest, FolderOfIsWhatComesBeforeTheLastSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/brief.txt", "/home/u"}, {"brief.txt", "."}, {"/brief.txt", "/"}, {"a/b", "a"},
        {"/home/u/", "/home/u"},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(FolderOf(path), folder) << path;
}

TEST(PathsTest, SameFileIsTheExactString) {
    EXPECT_TRUE(SameFile("/a/B.txt", "/a/B.txt"));
    EXPECT_FALSE(SameFile("/a/B.txt", "/a/b.txt"));
    EXPECT_FALSE(SameFile("/a/B.txt", "/a/./B.txt"));
}

} // namespace

// The information box names the README.md below the program's prefix, links resolved, so that
// a program in a build folder names the source tree's; without one there, the installed place.
TEST(PathsTest, GuideFolderIsTheReadmeBelowTheProgramsPrefix) {
    char pattern[] = "/tmp/tolvaran-guide-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "build/app");
    std::filesystem::create_directories(root / "build/share/doc/tolvaran");
    std::filesystem::create_directories(root / "source");
    std::ofstream(root / "source/README.md") << "Tolvaran\n";
    const std::string installed = "/usr/share/doc/tolvaran";
    const std::string program = (root / "build/app/tolvaran").string();

    EXPECT_EQ(GuideFolder(program, installed), installed); // no README below the prefix yet
    std::filesystem::create_symlink(root / "source/README.md",
                                    root / "build/share/doc/tolvaran/README.md");
    EXPECT_EQ(GuideFolder(program, installed),
              std::filesystem::canonical(root / "source").string());
    EXPECT_EQ(GuideFolder("/tolvaran", installed), installed);
    std::filesystem::remove_all(root);
}
