// A list of files: the code file is never among them, every file is checked before the code
// is asked for, and a run that leaves files as they were ends with a summary.
#include "CliFixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clitest {
namespace {

using Batch = CliTest;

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

} // namespace
} // namespace clitest
