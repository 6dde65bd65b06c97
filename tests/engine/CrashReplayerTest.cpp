// The replayer itself: for small runs of plain system calls, exactly the states that its
// model of a power cut allows, no more and no fewer.

#include "CrashReplayer.h"
#include "EngineFixture.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvaran::enginetest;

namespace {

constexpr std::size_t kSector = 512;

void put(int fd, char letter, std::size_t sectors, off_t at) {
    const std::string bytes(sectors * kSector, letter);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
}

// A file's content, one letter per sector ('0' for zeros); "-" when it does not exist.
std::string sectors(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "-";
    const Bytes bytes = readBytes(path);
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += kSector)
        out += bytes[at] == 0 ? '0' : static_cast<char>(bytes[at]);
    return out;
}

void flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(fd);
    ::close(fd);
}

using CrashReplayerTest = TempFolder;

TEST_F(CrashReplayerTest, overwrite_after_flushes_leaves_each_sector_order_and_nothing_else) {
    std::set<std::string> seen;
    std::set<std::string> seenEnded;
    CrashReplayer replayer(m_dir);
    replayer.forEachState({[](const std::string&) {},
                           [](const std::string& root) {
                               const int fd =
                                   ::open((root + "/x").c_str(), O_CREAT | O_WRONLY, 0600);
                               put(fd, 'A', 2, 0);
                               ::fsync(fd);
                               flushFolder(root);
                               put(fd, 'B', 2, 0); // never flushed
                               ::close(fd);
                           }},
                          [&](const CrashState& state) {
                              (state.ended ? seenEnded : seen).insert(sectors(path("x")));
                          });
    // Before the folder's flush the name may be missing; a sector may miss while a later one
    // of the same write arrived (zeros where the file is longer).
    EXPECT_EQ(seen, (std::set<std::string>{"-", "", "A", "AA", "0A"}));
    EXPECT_EQ(seenEnded, (std::set<std::string>{"AA", "BA", "BB", "AB"}));
}

TEST_F(CrashReplayerTest, names_come_back_until_their_folder_is_flushed) {
    std::set<std::string> seen;
    CrashReplayer replayer(
        m_dir, {.syncfsReachesDisk = true, .reorder = true, .reorderWithinFile = false});
    replayer.forEachState(
        {[](const std::string& root) {
             writeBytes(root + "/t", Bytes(kSector, 'O'));
             writeBytes(root + "/u", Bytes(kSector, 'U'));
         },
         [](const std::string& root) {
             const int fd = ::open((root + "/n").c_str(), O_CREAT | O_WRONLY, 0600);
             put(fd, 'N', 1, 0);
             ::fsync(fd);
             ::close(fd);
             ::rename((root + "/n").c_str(), (root + "/t").c_str());
             ::unlink((root + "/u").c_str());
         }},
        [&](const CrashState&) {
            seen.insert(sectors(path("t")) + "," + sectors(path("n")) + "," + sectors(path("u")));
        });
    // The rename needs the new name first; the removal of another name may overtake both.
    EXPECT_EQ(seen, (std::set<std::string>{"O,-,U", "O,,U", "O,N,U", "N,-,U", "N,-,-", "O,N,-",
                                           "O,-,-"}));
}

} // namespace
