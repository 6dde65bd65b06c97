// What a journal must be before the companion obeys it: a file that another user forged or
// hard-linked into a journal's name is refused and nothing is written, emptied or removed; a
// batch that was killed names what it had coded and codes it a second time only when told;
// recover shows names as every other message does; another user's link in a shared folder is
// never followed.
#include "CliFixture.h"
#include "Traced.h"
#include "engine/Journal.h"
#include "tests/support/OtherUser.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace clitest {
namespace {

class Trust : public CliTest {
  protected:
    // Encrypts `files` in place (in two folders: a group each) and kills the run as the
    // second group's journal goes, while the first group is done and noted.
    ::testing::AssertionResult killedAsTheSecondJournalGoes(const std::string& code,
                                                            const std::vector<std::string>& files) {
        std::vector<std::string> args{"encrypt", "--code-file", code, "--in-place"};
        args.insert(args.end(), files.begin(), files.end());
        const int status =
            WaitFor(StartTraced({"-f", "-o", path("strace.log"), "-e", "trace=unlinkat", "-e",
                                 "inject=unlinkat:signal=KILL:when=2"},
                                args, path("err.txt")));
        if (WIFSIGNALED(status))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << status << get(path("err.txt"));
    }

    // A second run in the same direction refuses `file` as coded by the interrupted batch.
    void expectRefusedAsCoded(const std::string& code, const std::string& file,
                              const std::string& coded) {
        const Result refused = run({"encrypt", "--code-file", code, "--in-place", file});
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_NE(refused.err.find("„" + file +
                                   "“ wurde bei einem unterbrochenen Lauf schon ganz kodiert"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(get(file), coded);
    }
};

// The bytes of a complete, well-formed journal for `files` (the first in `folder`), each
// with `content` as its coded content.
std::string WellFormedJournal(const std::vector<std::string>& files, const std::string& content) {
    std::vector<tolvaran::JournalFile> states;
    std::vector<struct stat> st(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(::stat(files[i].c_str(), &st[i]), 0);
        states.push_back(tolvaran::JournalFileOf(st[i], files[i]));
    }
    tolvaran::Journal journal(files[0], content.size() * files.size(), states);
    for (std::size_t i = 0; i < files.size(); ++i) {
        journal.beginPart(st[i].st_dev, st[i].st_ino, content.size(), files[i]);
        journal.append(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        journal.endPart();
    }
    journal.complete();
    std::ifstream in(journal.path(), std::ios::binary); // the journal goes with its object
    return {std::istreambuf_iterator<char>(in), {}};
}

// Another user of a shared group folder forges a journal: a hard link to one of your files
// that they may write, filled with a well-formed journal for your report and a private file
// elsewhere. Neither recover nor a run obeys it, and no file changes.
TEST_F(Trust, AJournalForgedByAnotherUserIsRefusedAndNothingChanges) {
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nur als root mit setpriv: ein zweiter Benutzer fälscht das Journal";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string shared = path("geteilt"), home = path("heim");
    fs::create_directory(shared);
    fs::create_directory(home);
    ASSERT_EQ(::chown(shared.c_str(), 0, 5678), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    const std::string report = shared + "/report.txt", notes = shared + "/notes.txt",
                      privateFile = home + "/private.txt";
    put(report, "Bericht: Zahlen des Jahres\n");
    put(notes, "Notizen\n");
    put(privateFile, "Privat\n");
    for (const std::string& f : {report, notes}) {
        ASSERT_EQ(::chown(f.c_str(), 0, 5678), 0);
        ASSERT_EQ(::chmod(f.c_str(), 0664), 0);
    }
    const std::string forged = WellFormedJournal({report, privateFile}, "FREMDE BYTES!!!!!!!!!!\n");
    put(path("forged.bin"), forged);
    ASSERT_EQ(::chmod(path("forged.bin").c_str(), 0644), 0);
    const std::string journal = shared + "/.report.txt.tolvaran-journal";
    const std::string as = "setpriv --reuid=1234 --regid=1234 --groups=5678 -- ";
    ASSERT_EQ(std::system((as + "sh -c 'cat " + path("forged.bin") + " > " + notes + " && ln " +
                           notes + " " + journal + "'")
                              .c_str()),
              0);
    const std::string before[] = {get(report), get(notes), get(privateFile)};

    const Result recovered = run({"recover", report});
    EXPECT_EQ(recovered.status, 1) << recovered.out << recovered.err;
    EXPECT_NE(recovered.err.find("„" + journal + "“ wird nicht verwendet"), std::string::npos)
        << recovered.err;
    EXPECT_NE(recovered.err.find("2 Namen"), std::string::npos) << recovered.err;
    const Result refused = run({"encrypt", "--code-file", codeFile("Kode"), "--in-place", report});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("„" + report + "“ wird nicht kodiert"), std::string::npos)
        << refused.err;
    const std::string after[] = {get(report), get(notes), get(privateFile)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_TRUE(fs::exists(journal));
}

// Files that merely sit under a journal's name, in the folder or in the temporary folder: a
// hard link to another file, a link, someone else's file, one others may read, a name that
// only starts like the file's. None is emptied, removed or written into the file.
TEST_F(Trust, WhatMerelyLiesUnderAJournalsNameIsNeverEmptiedRemovedOrWritten) {
    const std::string report = path("report.txt"), data = path("data.csv");
    const std::string tmp = path("tmp");
    fs::create_directory(tmp);
    put(report, "Bericht\n");
    struct stat st {};
    ASSERT_EQ(::stat(report.c_str(), &st), 0);
    const std::string id = std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-";
    const struct {
        const char* what;
        std::string name;
        std::function<void(const std::string&)> make;
        bool refused; // else not taken for the file's journal at all
    } cases[] = {
        {"hard link beside", path(".report.txt.tolvaran-journal"),
         [&](const std::string& j) { fs::create_hard_link(data, j); }, true},
        {"hard link in the temporary folder", tmp + "/" + id + "report.txt.tolvaran-journal",
         [&](const std::string& j) { fs::create_hard_link(data, j); }, true},
        {"a name that only starts like it", tmp + "/" + id + "report.txt.anything.tolvaran-journal",
         [&](const std::string& j) { fs::create_hard_link(data, j); }, false},
        {"symbolic link", path(".report.txt.tolvaran-journal"),
         [&](const std::string& j) { fs::create_symlink(data, j); }, true},
        {"readable by others", path(".report.txt.tolvaran-journal"),
         [&](const std::string& j) {
             fs::copy_file(data, j);
             ::chmod(j.c_str(), 0644);
         },
         true},
        {"someone else's", path(".report.txt.tolvaran-journal"),
         [&](const std::string& j) {
             fs::copy_file(data, j);
             ::chmod(j.c_str(), 0600);
             if (::chown(j.c_str(), 1234, 1234) != 0)
                 ::chmod(j.c_str(), 0640); // not root: refused for its bits instead
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(data, "a;b;c\n1;2;3\n");
        c.make(c.name);
        const auto withTmp = [&] { ::setenv("TMPDIR", tmp.c_str(), 1); };
        const Result recovered = run({"recover", report}, "", withTmp);
        EXPECT_EQ(recovered.status, c.refused ? 1 : 0) << recovered.out << recovered.err;
        if (c.refused) {
            EXPECT_NE(recovered.err.find("wird nicht verwendet"), std::string::npos)
                << recovered.err;
        } else {
            EXPECT_NE(recovered.out.find("kein Journal gefunden"), std::string::npos)
                << recovered.out;
        }
        EXPECT_EQ(get(data), "a;b;c\n1;2;3\n");
        EXPECT_EQ(get(report), "Bericht\n");
        EXPECT_TRUE(fs::is_symlink(c.name) || fs::exists(c.name));
        fs::remove(c.name);
        fs::remove(data);
    }
}

// Killed in the overwrite, then one bit of the journal's end flipped: the journal holds the
// only whole copy, and the file is half coded. recover keeps both and says so; a run refuses.
TEST_F(Trust, ADamagedJournalOfAHalfCodedFileIsKeptAndTheFileRefused) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    const std::string plain = randomBytes(3 * (1 << 20) + 11, 21);
    const std::string coded = ByEngine(true, dir, plain, 1, "Kode");
    const std::string file = path("archiv.bin"), journal = path(".archiv.bin.tolvaran-journal");
    bool half = false;
    for (int when = 2; when < 12 && !half; ++when) {
        put(file, plain);
        WaitFor(StartTraced({"-f", "-o", path("strace.log"), "-e", "trace=pwrite64", "-e",
                             "inject=pwrite64:signal=KILL:when=" + std::to_string(when)},
                            {"encrypt", "--code-file", code, "--in-place", file}, path("err.txt")));
        const std::string now = get(file);
        half = now != plain && now != coded && fs::exists(journal);
        if (!half)
            fs::remove(journal);
    }
    ASSERT_TRUE(half) << "kein Zustand mitten im Überschreiben gefunden";
    std::string damaged = get(journal);
    damaged[damaged.size() - 16] ^= 1; // the checksum in its end
    put(journal, damaged);
    const std::string halfCoded = get(file);

    const Result recovered = run({"recover", file});
    EXPECT_EQ(recovered.status, 1) << recovered.out << recovered.err;
    EXPECT_NE(recovered.err.find("ist beschädigt"), std::string::npos) << recovered.err;
    EXPECT_NE(recovered.err.find("entfernen Sie das Journal danach von Hand"), std::string::npos)
        << recovered.err;
    const Result refused = run({"encrypt", "--code-file", code, "--in-place", file});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(get(file), halfCoded);
    EXPECT_EQ(get(journal), damaged);
}

// A batch killed between its groups (files in two folders: one group each): the record names
// the files of the finished group; a second run in the same direction refuses them until
// --again, the other direction takes them; recover names and clears the record.
TEST_F(Trust, AKilledBatchNamesWhatItCodedAndCodesItAgainOnlyWhenTold) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    fs::create_directory(path("eins"));
    fs::create_directory(path("zwei"));
    const std::string first = path("eins/a.txt"), second = path("zwei/b.txt");
    const std::string plain = "Sehr geehrte Damen und Herren\n";
    put(first, plain);
    put(second, plain);
    const std::string code = codeFile("Kode");
    ASSERT_TRUE(killedAsTheSecondJournalGoes(code, {first, second}));
    const std::string coded = ByEngine(true, dir, plain, 1, "Kode");
    ASSERT_EQ(get(first), coded);

    expectRefusedAsCoded(code, first, coded);
    const Result twoFiles = run({"encrypt", "--code-file", code, first, path("neu.txt")});
    EXPECT_EQ(twoFiles.status, 1) << twoFiles.err;

    const Result listed = run({"recover"});
    EXPECT_NE(listed.out.find("schon ganz kodiert:\n  „" + first + "“ (verschlüsselt)\n"),
              std::string::npos)
        << listed.out;
    const Result cleared = run({"recover", first});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_NE(cleared.out.find("der Vermerk wurde gelöscht"), std::string::npos) << cleared.out;
    const Result again = run({"encrypt", "--code-file", code, "--in-place", first});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(get(first), ByEngine(true, dir, coded, 1, "Kode"));
}

// The list knows a coded file by its bytes, not its times: a file system that gives a file
// other times after a power cut (here set back by hand) still has it refused; a file whose
// bytes changed since is no longer the one the list names.
TEST_F(Trust, AKilledBatchKnowsItsFilesWhateverTheirTimes) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    fs::create_directory(path("eins"));
    fs::create_directory(path("zwei"));
    const std::string first = path("eins/a.txt"), other = path("eins/c.txt"),
                      second = path("zwei/b.txt");
    const std::string plain = "Sehr geehrte Damen und Herren\n";
    for (const std::string& file : {first, other, second})
        put(file, plain);
    const std::string code = codeFile("Kode");
    ASSERT_TRUE(killedAsTheSecondJournalGoes(code, {first, other, second}));
    const std::string coded = ByEngine(true, dir, plain, 1, "Kode");
    ASSERT_EQ(get(first), coded);
    ASSERT_EQ(get(other), coded);

    const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, first.c_str(), times, 0), 0);
    expectRefusedAsCoded(code, first, coded);

    // Changed in its last byte, with its times set back as they were: not the file noted.
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    std::string changed = coded;
    changed.back() = static_cast<char>(changed.back() ^ 1);
    put(other, changed);
    const struct timespec kept[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), kept, 0), 0);
    const Result taken = run({"encrypt", "--code-file", code, "--in-place", other});
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(get(other), ByEngine(true, dir, changed, 1, "Kode"));
}

// recover shows a name with control characters masked, as every message does; a journal that
// names one file twice gets a sentence that says so; without arguments it also looks in the
// current folder.
TEST_F(Trust, RecoverShowsNamesMaskedAndLooksInTheCurrentFolder) {
    const std::string name = "a\rb\x1b[K.txt";
    const std::string file = path(name);
    put(file, "Inhalt\n");
    const std::string twice = WellFormedJournal({file, file}, "0123456\n");
    const std::string journal = path("." + name + ".tolvaran-journal");
    put(journal, twice);
    ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
    const Result recovered = run({"recover", file});
    EXPECT_EQ(recovered.status, 1);
    EXPECT_EQ((recovered.out + recovered.err).find('\r'), std::string::npos)
        << recovered.out << recovered.err;
    EXPECT_EQ((recovered.out + recovered.err).find('\x1b'), std::string::npos);
    EXPECT_NE(recovered.err.find("a'$'\\r''b'$'\\033''[K.txt'"), std::string::npos)
        << recovered.err;
    EXPECT_NE(recovered.err.find("nennt dieselbe Datei zweimal"), std::string::npos)
        << recovered.err;
    EXPECT_EQ(get(file), "Inhalt\n");

    const Result listed = run({"recover"}, "", [&] {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(121);
    });
    EXPECT_NE(listed.out.find(".tolvaran-journal"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("Keine Journale gefunden"), std::string::npos) << listed.out;
}

// In a shared group folder another user makes out.bin a link to your private file and new.bin
// a link to a file you do not have yet: a run through either is refused before anything is
// written, naming the link and its owner, also in place. Your own link there, and another's in
// a folder that only its owner may write, are followed as before.
TEST_F(Trust, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nur als root mit setpriv: ein zweiter Benutzer legt die Verknüpfungen an";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string shared = path("geteilt"), home = path("heim"), own = path("eigen");
    for (const std::string& folder : {shared, home, own})
        fs::create_directory(folder);
    ASSERT_EQ(::chown(shared.c_str(), 0, 5678), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    ASSERT_EQ(::chown(own.c_str(), 1234, 1234), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
    const std::string privateFile = home + "/private.txt", created = home + "/created.txt";
    put(privateFile, "Privat\n");
    put(path("doc.txt"), "Dokument\n");
    const std::string code = codeFile("geheim");
    const std::string as = "setpriv --reuid=1234 --regid=1234 --groups=5678 -- ";
    ASSERT_EQ(std::system((as + "sh -c 'umask 002 && ln -s " + privateFile + " " + shared +
                           "/out.bin && ln -s " + created + " " + shared + "/new.bin && ln -s " +
                           home + "/fremd.txt " + own + "/fremd.bin'")
                              .c_str()),
              0);

    const struct {
        std::vector<std::string> args;
        std::string link;
    } refused[] = {
        {{"encrypt", "--code-file", code, path("doc.txt"), shared + "/out.bin"}, "out.bin"},
        {{"encrypt", "--code-file", code, path("doc.txt"), shared + "/new.bin"}, "new.bin"},
        {{"encrypt", "--code-file", code, "--in-place", shared + "/out.bin"}, "out.bin"},
        {{"decrypt", "--code-file", code, "-", shared + "/new.bin"}, "new.bin"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.back());
        const Result r = run(c.args, "Eingabe");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("tolvaran-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(shared + "/" + c.link), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" ist eine symbolische Verknüpfung des Benutzers 1234 in einem "
                             "Ordner, in den auch andere schreiben dürfen"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(get(privateFile), "Privat\n");
        EXPECT_FALSE(fs::exists(created));
        EXPECT_EQ(get(path("doc.txt")), "Dokument\n");
    }

    // Followed: your own link in the shared folder, another's where only its owner writes.
    ASSERT_EQ(::symlink(privateFile.c_str(), (shared + "/mine.bin").c_str()), 0);
    const Result mine =
        run({"encrypt", "--code-file", code, path("doc.txt"), shared + "/mine.bin"});
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_NE(get(privateFile), "Privat\n");
    EXPECT_TRUE(fs::is_symlink(shared + "/mine.bin"));
    const Result theirs =
        run({"encrypt", "--code-file", code, path("doc.txt"), own + "/fremd.bin"});
    EXPECT_EQ(theirs.status, 0) << theirs.err;
    EXPECT_TRUE(fs::exists(home + "/fremd.txt"));
}

} // namespace
} // namespace clitest
