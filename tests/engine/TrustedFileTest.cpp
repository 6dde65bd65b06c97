// Which files under our names are trusted: only a regular file of this user, with one name and
// no bits for group or others; anything else is refused with its reason and left exactly as it
// is. A trusted file is locked while its maker lives, and a second look finds it locked.

#include "EngineFixture.h"

#include "engine/TrustedFile.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvaran;
using namespace tolvaran::enginetest;

namespace {

// Puts files of many kinds into a temporary folder and checks how the engine's functions for
// trusted files judge, lock, create and remove them. The fixture keeps the folder open as a
// descriptor, because those functions take a name relative to it. The tests look at the returned
// state and the refusal text, and then at the disk, to see that refused or foreign files were left
// alone. Locks are tested within one process, by opening the same name again while an earlier
// descriptor is still held.
class TrustedFileTest : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        m_folder.reset(::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs with a
        // bad folder descriptor.
        ASSERT_GE(m_folder.get(), 0);
    }
    // Hides the system's open() inside the fixture, which is why that one is written ::open. The
    // bare name goes along with the folder, the full path is what a refusal quotes.
    TrustedOpen open(const std::string& name) const {
        return OpenTrustedFile(m_folder.get(), name, path(name));
    }
    Fd m_folder;
};

TEST_F(TrustedFileTest, OnlyAFileExactlyAsWeMakeItIsTrustedAndNothingElseIsTouched) {
    const Bytes data = randomBytes(300, 1);
    writeBytes(path("daten.csv"), data);
    // With mode 0600 the target would be acceptable by itself, so the refusals of "link" and
    // "hart" come from the extra link alone.
    ASSERT_EQ(::chmod(path("daten.csv").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        TrustedOpen::State state;
        const char* why; // a word of the refusal
    } cases[] = {
        {"richtig", [&](const std::string& p) { writeBytes(p, data), ::chmod(p.c_str(), 0600); },
         TrustedOpen::State::Trusted, ""},
        {"fehlt", [](const std::string&) {}, TrustedOpen::State::Missing, ""},
        {"link",
         [&](const std::string& p) {
             EXPECT_EQ(::symlink(path("daten.csv").c_str(), p.c_str()), 0);
         },
         TrustedOpen::State::Untrusted, "symbolische Verknüpfung"},
        {"hart",
         [&](const std::string& p) { EXPECT_EQ(::link(path("daten.csv").c_str(), p.c_str()), 0); },
         TrustedOpen::State::Untrusted, "2 Namen"},
        {"gruppe", [&](const std::string& p) { writeBytes(p, data), ::chmod(p.c_str(), 0660); },
         TrustedOpen::State::Untrusted, "Rechte 0660"},
        {"andere", [&](const std::string& p) { writeBytes(p, data), ::chmod(p.c_str(), 0604); },
         TrustedOpen::State::Untrusted, "Rechte 0604"},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
         TrustedOpen::State::Untrusted, "keine gewöhnliche Datei"},
        {"ordner", [](const std::string& p) { ::mkdir(p.c_str(), 0700); },
         TrustedOpen::State::Untrusted, "keine gewöhnliche Datei"},
    };
    for (const auto& c : cases) {
        c.make(path(c.name));
        struct stat before {};
        // lstat() looks at a symbolic link itself instead of following it. Only "fehlt" has
        // nothing to find.
        const bool exists = ::lstat(path(c.name).c_str(), &before) == 0;
        // The fifo has no writer, so a read-only open that waits for one would hang here.
        const TrustedOpen found = open(c.name);
        EXPECT_EQ(found.state, c.state) << c.name << ": " << found.problem;
        // A descriptor comes back for a trusted file and in no other state.
        EXPECT_EQ(found.fd.get() >= 0, c.state == TrustedOpen::State::Trusted) << c.name;
        if (c.state == TrustedOpen::State::Untrusted) {
            EXPECT_NE(found.problem.find("„" + path(c.name) + "“ wird nicht verwendet"),
                      std::string::npos)
                << found.problem;
            EXPECT_NE(found.problem.find(c.why), std::string::npos) << found.problem;
        }
        struct stat after {};
        EXPECT_EQ(exists, ::lstat(path(c.name).c_str(), &after) == 0) << c.name;
        if (exists) {
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name;
        }
    }
    // For the symbolic link, the times compared above were those of the link, so the file it leads
    // to is checked by its bytes.
    EXPECT_EQ(readBytes(path("daten.csv")), data);
}

TEST_F(TrustedFileTest, AFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "nur als root kann der Test einer Datei einen anderen Besitzer geben";
    writeBytes(path("fremd"), Bytes(10, 1));
    ASSERT_EQ(::chmod(path("fremd").c_str(), 0600), 0);
    // Root can open this file despite mode 0600, so a refusal has to come from the check of the
    // owner, not from a failed open.
    ASSERT_EQ(::chown(path("fremd").c_str(), 4321, 4321), 0);
    const TrustedOpen found = open("fremd");
    EXPECT_EQ(found.state, TrustedOpen::State::Untrusted);
    EXPECT_NE(found.problem.find("anderen Benutzer (Benutzernummer 4321)"), std::string::npos)
        << found.problem;
}

TEST_F(TrustedFileTest, AMadeFileIsPrivateLockedWhileItsMakerLivesAndItsNameIsNeverTakenTwice) {
    // Without a mask the file gets exactly the mode that is asked for; a mask of 077 would turn a
    // careless 0666 into 0600 and hide it.
    const mode_t mask = ::umask(0);
    SignalCleanup cleanup;
    Fd made(CreateTrustedFile(m_folder.get(), "j", cleanup));
    ::umask(mask);
    ASSERT_GE(made.get(), 0) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::fstat(made.get(), &st), 0);
    // 07777 cuts off the file type and keeps the permission and special bits: 0100600 becomes
    // 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(DistrustOf(st), "");

    const TrustedOpen second = open("j");
    // Both descriptors belong to this process. Classic fcntl() locks belong to a process and would
    // not conflict here, so the lock has to belong to the open file.
    EXPECT_EQ(second.state, TrustedOpen::State::Locked);
    EXPECT_NE(second.problem.find("ein anderer Lauf arbeitet gerade damit"), std::string::npos);

    SignalCleanup other;
    EXPECT_EQ(CreateTrustedFile(m_folder.get(), "j", other), -1);
    EXPECT_EQ(errno, EEXIST);

    made.reset(-1); // the maker ends: the lock goes with it
    // Kept in a variable because its descriptor holds the lock that the next look runs into.
    TrustedOpen found = open("j");
    ASSERT_EQ(found.state, TrustedOpen::State::Trusted) << found.problem;
    EXPECT_EQ(open("j").state, TrustedOpen::State::Locked); // now the finder holds it
    EXPECT_EQ(RemoveTrustedFile(m_folder.get(), "j", found.fd.get()), 0);
    EXPECT_NE(::access(path("j").c_str(), F_OK), 0);
    cleanup.release();
}

// Removal takes the name only, never the bytes: a power cut leaves the file whole or gone.
TEST_F(TrustedFileTest, RemovalNeverEmptiesAndLeavesANameThatLeadsElsewhere) {
    SignalCleanup cleanup;
    Fd made(CreateTrustedFile(m_folder.get(), "j", cleanup));
    ASSERT_GE(made.get(), 0);
    ASSERT_EQ(::write(made.get(), "geheim", 6), 6);
    // Someone moves it away and puts another file under its name.
    ASSERT_EQ(::rename(path("j").c_str(), path("weg").c_str()), 0);
    writeBytes(path("j"), Bytes(5, 7));
    // The descriptor follows the file to its new name "weg", while "j" now names a different file.
    EXPECT_FALSE(StillNamed(m_folder.get(), "j", made.get()));
    // Finding a foreign file under the name counts as success: 0 is returned and that file stays.
    EXPECT_EQ(RemoveTrustedFile(m_folder.get(), "j", made.get()), 0);
    EXPECT_EQ(readBytes(path("j")), Bytes(5, 7));
    // Still the 6 bytes of "geheim": the moved file was not emptied either.
    EXPECT_EQ(readBytes(path("weg")).size(), 6u);
    cleanup.release();
}

TEST(TrustedFileNames, AreExactAndStayNamesTheSystemTakes) {
    EXPECT_EQ(NameBeside("bericht.txt", ".tolvaran-journal"), ".bericht.txt.tolvaran-journal");
    EXPECT_EQ(NameElsewhere(2049, 131, "bericht.txt", ".tolvaran-journal"),
              "2049-131-bericht.txt.tolvaran-journal");
    const std::string longest(255, 'x');
    // A file name on Linux may have at most 255 bytes. Cut to 180, the name gives 1 + 180 + 17 =
    // 198 bytes with the dot and the suffix.
    EXPECT_EQ(NameBeside(longest, ".tolvaran-journal"),
              "." + longest.substr(0, 180) + ".tolvaran-journal");
    // The largest 64-bit device and inode numbers have 20 digits each; with two dashes and the 17
    // bytes of the suffix they take 59, which leaves 196 for the name.
    EXPECT_LE(NameElsewhere(~dev_t{0}, ~ino_t{0}, longest, ".tolvaran-journal").size(), 255u);
}

} // namespace
