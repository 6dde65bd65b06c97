// Standard input and output as "-", a named pipe streamed on purpose, and --version.
#include "CliFixture.h"

#include "engine/Coding.h"

#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace clitest {
namespace {

using Streams = CliTest;

TEST_F(Streams, VersionOnStandardOutput) {
    const Result r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tolvaran-cli 3.0d\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Streams, DashIsStandardInputOrOutputAndCodesAsFilesDo) {
    // The odd length, 1,048,909 bytes, keeps the data from ending on an even block boundary.
    const std::string plain = randomBytes((1 << 20) + 333, 8);
    put(path("plain"), plain);
    const std::string code = codeFile("Grüße");
    // The engine gets ü and ß as the single bytes FC and DF. The literal is split before the e
    // because a hex escape takes every hex digit that follows, so the e would become part of it.
    tolvaran::EncodeFile(3,
                         "Gr\xFC\xDF"
                         "e",
                         path("plain"), path("expected"));

    Result r = run({"encrypt", "-d", "3", "--code-file", code, "-", "-"}, plain);
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data.
    EXPECT_TRUE(r.out == get(path("expected")));

    r = run({"decrypt", "-d", "3", "--code-file", code, path("expected"), "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == plain);

    r = run({"decrypt", "-d", "3", "--code-file", code, "-", path("back")}, get(path("expected")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(get(path("back")) == plain);

    // The data come from standard input, so the code cannot.
    r = run({"encrypt", "--code-fd", "0", "-", path("x")}, "Geheim\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--code-file oder einem anderen Dateideskriptor"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("x")));
}

TEST_F(Streams, ANamedPipeIsStreamedOnPurpose) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    const std::string plain = randomBytes(300000, 6);
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs a thread of
    // its own while the program runs.
    std::thread writer([&] {
        const int fd = ::open(path("pipe").c_str(), O_WRONLY);
        for (std::size_t done = 0; fd >= 0 && done < plain.size();) {
            // A write may take fewer bytes than offered; the next one continues at done.
            const ssize_t n = ::write(fd, plain.data() + done, plain.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const Result r = run({"encrypt", "--code-file", codeFile("abc"), path("pipe"), path("out")});
    // O_NONBLOCK lets this open return even without a writer. A writer still waiting in its own
    // open is let go by this reader, so the line must come before the join.
    const int release = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK); // a writer left
    writer.join();
    ::close(release);
    EXPECT_EQ(r.status, 0) << r.err;
    put(path("plain"), plain);
    // The run above was given no -d, so comparing with depth 1 also pins the default.
    tolvaran::EncodeFile(1, "abc", path("plain"), path("expected"));
    EXPECT_TRUE(get(path("out")) == get(path("expected")));
}

// Opening a pipe waits for its writer; Ctrl+C there ends the run like anywhere else.
TEST_F(Streams, CtrlCWhileWaitingForAPipeSaysAbgebrochen) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    const std::string code = codeFile("abc"), err = path("err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ExecCli({"encrypt", "--code-file", code, path("pipe"), path("out")});
    }
    // Waits until the program sits in the pipe's open (a deadline only against a hang).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    // wchan names the kernel function a process sleeps in. A SIGINT sent before the program waits
    // in the open would test some other moment of the run.
    while (get(wchan) != "wait_for_partner" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // polling, not timing
    ASSERT_EQ(get(wchan), "wait_for_partner");
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Either ending counts: an exit with 130, which is 128 + 2 for SIGINT, or death by the signal
    // itself.
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 130) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT));
    EXPECT_NE(get(err).find("abgebrochen"), std::string::npos) << get(err);
    EXPECT_FALSE(std::filesystem::exists(path("out")));
}

} // namespace
} // namespace clitest
