// A list of files: the code file is never among them, every file is checked before the code
// is asked for, a run that leaves files as they were ends with a summary, and a batch that was
// killed, followed by what the companion advises, codes every file exactly once.
#include "CliFixture.h"
#include "Traced.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {
namespace {

class Batch : public CliTest {
  protected:
    // What a user does after an interrupted `encrypt --in-place` of `files`: the same command
    // again; `recover` for each file it says to finish; the command again, leaving out the
    // files it refuses as coded already (as its refusal advises), with every file's times set
    // to one old moment, as a file system that does not keep them leaves them after a power
    // cut. The files coded twice or not at all, named.
    std::string followTheAdvice(const std::string& code, const std::vector<std::string>& files,
                                const std::vector<std::string>& codedOnce) {
        const auto encrypt = [&](const std::vector<std::string>& which) {
            std::vector<std::string> args{"encrypt", "--code-file", code, "--in-place"};
            args.insert(args.end(), which.begin(), which.end());
            return run(args);
        };
        const auto oldTimes = [&] {
            const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
            for (const std::string& file : files)
                ::utimensat(AT_FDCWD, file.c_str(), old, 0);
        };
        const auto codedBefore = [](const std::string& said, const std::string& file) {
            return said.find("„" + file +
                             "“ wurde bei einem unterbrochenen Lauf schon ganz "
                             "kodiert (verschlüsselt)") != std::string::npos;
        };
        const auto toRecover = [&](const std::string& said, const std::string& file) {
            const std::string command = "tolvaran-cli recover " + file;
            for (std::size_t at = said.find(command); at != std::string::npos;
                 at = said.find(command, at + 1)) {
                const char next =
                    at + command.size() < said.size() ? said[at + command.size()] : '\n';
                if (next == '\n' || next == ' ')
                    return !codedBefore(said, file);
            }
            return false;
        };
        Result again = encrypt(files);
        std::string said = again.err;
        std::vector<std::string> recover{"recover", "--code-file", code};
        for (const std::string& file : files)
            if (toRecover(again.err, file))
                recover.push_back(file);
        if (again.status != 0 && recover.size() > 3) {
            const Result recovered = run(recover);
            said += recovered.out + recovered.err;
            oldTimes();
            again = encrypt(files);
            said += again.err;
        }
        if (again.status != 0) {
            std::vector<std::string> rest;
            for (const std::string& file : files)
                if (!codedBefore(again.err, file))
                    rest.push_back(file);
            if (!rest.empty() && rest.size() < files.size()) {
                again = encrypt(rest);
                said += again.err;
            }
        }
        std::string wrong;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (get(files[i]) != codedOnce[i])
                wrong += files[i] + " ist nicht genau einmal kodiert\n";
        return wrong.empty() ? wrong : wrong + said;
    }
};

TEST_F(Batch, TheCodeFileOrTheFileBehindTheCodeDescriptorIsNeverCoded) {
    put(path("a"), "Inhalt a");
    const std::string code = codeFile("Geheim");
    std::filesystem::create_hard_link(code, dir / "zweiter-name");
    const std::string codePath = code;
    const auto codeOnFd3 = [codePath] { ::dup2(::open(codePath.c_str(), O_RDONLY), 3); };

    const struct {
        std::vector<std::string> args;
        std::function<void()> child;
    } cases[] = {
        {{"encrypt", "--code-file", code, "--in-place", path("a"), code}, {}},
        {{"encrypt", "--code-file", code, "--in-place", path("a"), path("zweiter-name")}, {}},
        {{"encrypt", "--code-file", dir.string() + "/./code.txt", path("a"), code}, {}},
        {{"encrypt", "--code-fd", "3", "--in-place", path("a"), code}, codeOnFd3},
        {{"encrypt", "--code-fd", "3", code, path("b")}, codeOnFd3},
        // Standard input is the fixture's file ".stdin".
        {{"encrypt", "--code-fd", "0", "--in-place", path("a"), path(".stdin")}, {}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result r = run(c.args, "Geheim\n", c.child);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Code-Datei gehört nicht in die Liste"), std::string::npos) << r.err;
        EXPECT_EQ(get(path("a")), "Inhalt a");
        EXPECT_EQ(get(code), "Geheim\n");
        EXPECT_EQ(names(), (std::set<std::string>{"a", "code.txt", "zweiter-name"}));
    }
}

// Without a terminal, asking for the code would fail: the checks' messages show that nothing
// was asked before every file was looked at.
TEST_F(Batch, EveryFileIsCheckedBeforeTheCodeIsAskedFor) {
    put(path("a"), "Inhalt a");
    put(path("b"), "Inhalt b");
    ::mkfifo(path("pipe").c_str(), 0600);
    // No write bit at all is read-only, also for root, as the engine would find mid-run.
    put(path("nur-lesen"), "Inhalt");
    ASSERT_EQ(::chmod(path("nur-lesen").c_str(), 0444), 0);
    const Result r = run({"decrypt", "--in-place", path("a"), path("fehlt"), path("b"),
                          dir.string(), path("pipe"), path("nur-lesen")},
                         "", [] { ::setsid(); });
    EXPECT_EQ(r.status, 2); // a folder and a pipe are refused
    const auto q = [](const std::string& name) { return "„" + name + "“"; };
    for (const std::string& message :
         {q(path("fehlt")) + ": Datei nicht gefunden.", q(dir.string()) + ": ist ein Ordner",
          q(path("pipe")) + ": ist eine Pipe", q(path("nur-lesen")) + ": Dateizugriff verweigert."})
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Terminal"), std::string::npos) << r.err;
    EXPECT_EQ(get(path("a")), "Inhalt a");
    EXPECT_EQ(get(path("b")), "Inhalt b");

    // A pipe may be read as QUELLE, but a file is replaced as ZIEL: "-" writes into a pipe.
    const Result target = run({"encrypt", path("a"), path("pipe")}, "", [] { ::setsid(); });
    EXPECT_EQ(target.status, 2);
    EXPECT_NE(target.err.find(q(path("pipe")) + ": ist eine Pipe; in eine Pipe schreibt \"-\""),
              std::string::npos)
        << target.err;
    const Result readOnly = run({"encrypt", path("a"), path("nur-lesen")}, "", [] { ::setsid(); });
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_NE(readOnly.err.find(q(path("nur-lesen")) + ": Dateizugriff verweigert."),
              std::string::npos)
        << readOnly.err;
    EXPECT_EQ(readOnly.err.find("Terminal"), std::string::npos) << readOnly.err;
}

// A file-size limit in the child makes the middle file fail during the run: the others are
// coded, and the summary names both kinds so that a second run can leave the coded ones out.
TEST_F(Batch, AFileThatFailsDuringTheRunEndsInASummary) {
    const std::string big = randomBytes(3 << 20, 4);
    put(path("a"), "klein a");
    put(path("big"), big);
    put(path("c"), "klein c");
    const Result r = run({"encrypt", "--code-file", codeFile("abc"), "--in-place", path("a"),
                          path("big"), path("c")},
                         "", [] {
                             const rlimit l{1 << 20, 1 << 20};
                             ::setrlimit(RLIMIT_FSIZE, &l);
                         });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("2 von 3 Dateien kodiert, 1 blieb, wie sie war:\n"
                         "  kodiert:     " +
                         path("a") + "\n  kodiert:     " + path("c") +
                         "\n  unverändert: " + path("big") + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(get(path("big")) == big);
    EXPECT_NE(get(path("a")), "klein a");
    EXPECT_NE(get(path("c")), "klein c");

    // A run where everything went through needs no summary.
    const Result ok =
        run({"decrypt", "--code-file", path("code.txt"), "--in-place", path("a"), path("c")});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(get(path("a")), "klein a");
}

// Paths near the system's limits (a folder path of about 2000 characters, names of 250): the
// journal's name and the messages still fit, every file is coded and decoded back, and no
// journal is left.
TEST_F(Batch, PathsNearTheLimitsAreCodedInPlaceAndBack) {
    std::filesystem::path folder = dir;
    while (folder.string().size() < 1900)
        folder /= std::string(240, 'o');
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    for (char last : {'1', '2', '3'}) {
        files.push_back((folder / (std::string(249, 'n') + last)).string());
        put(files.back(), std::string("Inhalt ") + last);
    }
    const std::string code = codeFile("Kode");
    for (const char* direction : {"encrypt", "decrypt"}) {
        SCOPED_TRACE(direction);
        std::vector<std::string> args{direction, "--code-file", code, "--in-place"};
        args.insert(args.end(), files.begin(), files.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (char last : {'1', '2', '3'}) {
            const std::string now = get(files[static_cast<std::size_t>(last - '1')]);
            if (std::string(direction) == "encrypt")
                EXPECT_NE(now, std::string("Inhalt ") + last);
            else
                EXPECT_EQ(now, std::string("Inhalt ") + last);
        }
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
            ++entries;
        EXPECT_EQ(entries, files.size()); // no journal beside the files
    }
}

// Names are printed as they are safe on a terminal: a carriage return and an escape sequence
// in a name cannot overwrite the message, a newline cannot break a summary line, and bytes
// that are no UTF-8 show as numbers, quoted as GNU ls quotes them for a shell.
TEST_F(Batch, NamesWithControlCharactersAreShownQuoted) {
    // The folder is plain: 'FOLDER/first part' and then the rest of the quoted name.
    const auto shown = [this](const std::string& first, const std::string& rest) {
        std::string text(1, '\'');
        text += path(first);
        text += rest;
        return text;
    };
    const std::string code = codeFile("abc");
    Result r = run({"encrypt", "--code-file", code, path("a\r\x1b[Kalles gut"), path("x")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvaran-cli: " + shown("a", "'$'\\r\\033''[Kalles gut'") +
                         ": Datei nicht gefunden.\n");

    const std::string big = randomBytes(3 << 20, 4);
    put(path("zeile1\nzeile2"), "klein");
    put(path("gr\xFC\xDF"), big); // Latin-1, no UTF-8
    put(path("it's\t"), "klein");
    r = run({"encrypt", "--code-file", code, "--in-place", path("zeile1\nzeile2"),
             path("gr\xFC\xDF"), path("it's\t")},
            "", [] {
                const rlimit l{1 << 20, 1 << 20};
                ::setrlimit(RLIMIT_FSIZE, &l);
            });
    EXPECT_EQ(r.status, 1);
    const std::string latin1 = shown("gr", "'$'\\374\\337'");
    EXPECT_NE(r.err.find("\n  kodiert:     " + shown("zeile1", "'$'\\n''zeile2'") +
                         "\n  kodiert:     " + shown("it", "'\\''s'$'\\t'") +
                         "\n  unverändert: " + latin1 + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tolvaran-cli: " + latin1 + ": "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.err.find('\t'), std::string::npos);
}

// 40 small files, one group with one journal, the run killed at each of its flushes and
// removals and at writes in its overwrite: whatever state that leaves, the user who follows
// the companion's advice ends with every file coded exactly once.
TEST_F(Batch, AKilledBatchFollowedByTheAdviceCodesEveryFileExactlyOnce) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    std::vector<std::string> files, plain, codedOnce;
    for (std::uint32_t i = 0; i < 40; ++i) {
        std::string name = "m";
        name += std::to_string(i);
        files.push_back(path(name + ".txt"));
        plain.push_back(randomBytes(100 + 37 * std::size_t{i}, 60 + i));
        codedOnce.push_back(ByEngine(true, dir, plain.back(), 1, "Kode"));
    }
    const struct {
        const char* call;
        std::vector<int> when;
    } kills[] = {
        {"fdatasync", {1, 2, 3, 4}}, {"fsync", {1, 2, 3, 4, 5}}, {"syncfs", {1}},
        {"unlinkat", {1}},           {"pwrite64", {3, 20, 42}},
    };
    int killed = 0;
    for (const auto& kill : kills)
        for (const int when : kill.when) {
            SCOPED_TRACE(std::string(kill.call) + " " + std::to_string(when));
            for (std::size_t i = 0; i < files.size(); ++i)
                put(files[i], plain[i]);
            std::vector<std::string> args{"encrypt", "--code-file", code, "--in-place"};
            args.insert(args.end(), files.begin(), files.end());
            const int status = WaitFor(StartTraced(
                {"-f", "-o", path("strace.log"), "-e", std::string("trace=") + kill.call, "-e",
                 std::string("inject=") + kill.call + ":signal=KILL:when=" + std::to_string(when)},
                args, path("err.txt")));
            if (!WIFSIGNALED(status))
                continue; // fewer such calls
            ++killed;
            EXPECT_EQ(followTheAdvice(code, files, codedOnce), "");
            std::filesystem::remove_all(ownCache);
            std::filesystem::create_directory(ownCache);
        }
    EXPECT_GT(killed, 8);
}

// A batch of a large file (through the hot zone) and a small one, killed around the moment
// the large file's record goes: the list names it before, so the advice codes it once.
TEST_F(Batch, AKilledBatchWithALargeFileFollowedByTheAdviceCodesItOnce) {
    if (!CanTrace())
        GTEST_SKIP() << "strace kann hier keine Prozesse verfolgen";
    const std::string code = codeFile("Kode");
    const std::vector<std::string> files{path("gross.bin"), path("klein.txt")};
    const std::vector<std::string> plain{randomBytes((std::size_t{64} << 20) + 1000, 71),
                                         "Sehr geehrte Damen und Herren\n"};
    const std::vector<std::string> codedOnce{ByEngine(true, dir, plain[0], 1, "Kode"),
                                             ByEngine(true, dir, plain[1], 1, "Kode")};
    const struct {
        const char* call;
        int when;
    } kills[] = {{"unlinkat", 1}, {"fsync", 5}, {"fsync", 6}, {"fsync", 7}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(std::string(kill.call) + " " + std::to_string(kill.when));
        for (std::size_t i = 0; i < files.size(); ++i)
            put(files[i], plain[i]);
        const int status = WaitFor(StartTraced(
            {"-f", "-o", path("strace.log"), "-e", std::string("trace=") + kill.call, "-e",
             std::string("inject=") + kill.call + ":signal=KILL:when=" + std::to_string(kill.when)},
            {"encrypt", "--code-file", code, "--in-place", files[0], files[1]}, path("err.txt")));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(followTheAdvice(code, files, codedOnce).substr(0, 2000), "");
        std::filesystem::remove_all(ownCache);
        std::filesystem::create_directory(ownCache);
    }
}

} // namespace
} // namespace clitest
