// A crash while the companion holds a code leaves no core file: the code never reaches a disk
// that way. Where the machine writes no core file at all (a crash reporter takes them, or the
// limit cannot be raised), the test says so and is skipped.

#include "CliFixture.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace clitest {
namespace {

namespace fs = std::filesystem;

class CoreDumps : public CliTest {
  protected:
    // Files of `dir` whose name begins with "core", where the kernel writes dumps by default.
    std::vector<std::string> coreFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with("core"))
                found.push_back(entry.path().filename().string());
        return found;
    }
    void removeCoreFiles() const {
        for (const std::string& name : coreFiles())
            fs::remove(dir / name);
    }
};

// In a forked child: dumps allowed without limit, and the kernel's relative dump name lands in
// the test's folder.
void AllowCoreDumpsIn(const fs::path& folder) {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0 || ::chdir(folder.c_str()) != 0)
        ::_exit(122);
}

TEST_F(CoreDumps, ACrashWithACodeInMemoryWritesNoCoreFile) {
    // Does a crash write a core file here at all? A shell that crashes the same way shows it.
    const pid_t shell = ::fork();
    if (shell == 0) {
        AllowCoreDumpsIn(dir);
        ::execl("/bin/sh", "sh", "-c", "kill -SEGV $$", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    int status = 0;
    ::waitpid(shell, &status, 0);
    if (!WIFSIGNALED(status) || !WCOREDUMP(status) || coreFiles().empty())
        GTEST_SKIP() << "hier schreibt ein Absturz keine Kern-Datei ins Arbeitsverzeichnis "
                        "(/proc/sys/kernel/core_pattern, ulimit -c)";
    removeCoreFiles();

    // The code comes through a pipe; the data through another that stays open, so the run
    // waits for data with the code read.
    const std::string code = "Kern-Geheimnis-4711";
    int codePipe[2], dataPipe[2];
    ASSERT_EQ(::pipe(codePipe), 0);
    ASSERT_EQ(::pipe(dataPipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        AllowCoreDumpsIn(dir);
        // Under the sanitizers the crash must still be the kernel's: their own handler would
        // report it and abort instead.
        const char* const asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(asan ? asan : "") + (asan ? ":" : "") + "handle_segv=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::close(codePipe[1]);
        ::close(dataPipe[1]);
        ::dup2(dataPipe[0], 0);
        ::dup2(codePipe[0], 3);
        const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ExecCli({"encrypt", "--code-fd", "3", "-q", "-", "-"});
    }
    const std::string line = code + "\n";
    ASSERT_EQ(::write(codePipe[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(codePipe[1]);
    // Once the pipe is empty the code is in the program's memory (a deadline only against a
    // hang).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int unread = 1;
    while (::ioctl(codePipe[0], FIONREAD, &unread) == 0 && unread > 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // polling, not timing
    ASSERT_EQ(unread, 0);
    ::kill(pid, SIGSEGV);
    ::waitpid(pid, &status, 0);
    ::close(codePipe[0]);
    ::close(dataPipe[0]);
    ::close(dataPipe[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status));
    const std::vector<std::string> cores = coreFiles();
    EXPECT_TRUE(cores.empty()) << cores.front();
    for (const std::string& name : cores)
        EXPECT_EQ(get(path(name)).find(code), std::string::npos) << name << " hält den Code";
}

} // namespace
} // namespace clitest
