#include "Traced.h"

#include "engine/Coding.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace clitest {

// The window engine's bytes for a text, as the reference.
std::string ByEngine(bool encode, const fs::path& folder, const std::string& text, int depth,
                     const std::string& code) {
    const std::string in = (folder / "ref.in").string(), out = (folder / "ref.out").string();
    std::ofstream(in, std::ios::binary) << text;
    if (encode)
        tolvaran::EncodeFile(depth, code, in, out);
    else
        tolvaran::DecodeFile(depth, code, in, out);
    std::ifstream f(out, std::ios::binary);
    std::string coded{std::istreambuf_iterator<char>(f), {}};
    fs::remove(in);
    fs::remove(out);
    return coded;
}

bool CanTrace() {
    static const bool can = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
    return can;
}

void ExecTraced(const std::vector<std::string>& straceArgs, const std::vector<std::string>& args) {
    // The leak check of a sanitizer build cannot work under ptrace; the untraced runs of the
    // other tests keep it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    ::setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
    std::vector<std::string> all{"strace"};
    all.insert(all.end(), straceArgs.begin(), straceArgs.end());
    all.push_back(TOLVARAN_CLI);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("strace", argv.data());
    ::_exit(121);
}

// Starts the companion with `args` under strace with `straceArgs`, standard error to `err`.
pid_t StartTraced(const std::vector<std::string>& straceArgs, const std::vector<std::string>& args,
                  const std::string& err, unsigned descriptors) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{descriptors, descriptors};
        if (descriptors != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(122);
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(fd, 2);
        ExecTraced(straceArgs, args);
    }
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The pid of the companion that strace started.
pid_t Tracee(pid_t strace) {
    const std::string children =
        "/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children";
    std::ifstream in(children);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

} // namespace clitest
