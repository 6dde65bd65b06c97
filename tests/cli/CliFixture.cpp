/*
 * Gives each test two fresh folders under /tmp and runs the companion in a forked child whose
 * standard streams are files in the first one. SetUp has to come first, because path() and
 * everything built on it start from `dir`. run() writes the input, forks, waits, reads both
 * outputs back and removes the three stream files, so names() afterwards shows only what the test
 * and the program left.
 */
#include "CliFixture.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace clitest {

void CliTest::SetUp() {
    // mkdtemp writes the chosen name over the six X, so this must be a writable array.
    char pattern[] = "/tmp/clitest-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    // A cache folder of the test's own: what a killed run notes there never reaches the
    // user's, nor the next test.
    char cachePattern[] = "/tmp/clitest-cache-XXXXXX";
    ASSERT_NE(::mkdtemp(cachePattern), nullptr);
    ownCache = cachePattern;
    ::setenv("XDG_CACHE_HOME", ownCache.c_str(), 1);
}

void CliTest::TearDown() {
    ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(dir);
    fs::remove_all(ownCache);
}

std::set<std::string> CliTest::names() const {
    std::set<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir))
        result.insert(entry.path().filename().string());
    return result;
}

void CliTest::put(const std::string& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

std::string CliTest::get(const std::string& file) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string CliTest::randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xff);
    return bytes;
}

std::string CliTest::codeFile(const std::string& code) {
    // The name is fixed: a second call in the same test replaces the first code.
    const std::string file = path("code.txt");
    put(file, code + "\n");
    return file;
}

// F_SETLK does not wait, and the zeroed start and length cover the whole file. A POSIX lock
// belongs to the process and is not inherited across fork, so the child of run() meets it as a
// stranger's. Closing any other descriptor of `file` in this process, as get() does, would drop
// it.
tolvaran::Fd LockAsAnotherProgram(const std::string& file) {
    tolvaran::Fd held(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (held.get() >= 0 && ::fcntl(held.get(), F_SETLK, &lock) != 0)
        held.reset();
    return held;
}

std::string HeldByAnotherProgramLine(const std::string& file) {
    return "tolvaran-cli: „" + file +
           "“: wird von einem anderen Programm benutzt, das sie gesperrt hält; sie blieb, wie sie "
           "ist. Sobald das Programm sie freigibt (spätestens, wenn es endet), noch einmal "
           "versuchen.\n";
}

void ExecCli(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(TOLVARAN_CLI)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(121);
}

Result CliTest::run(const std::vector<std::string>& args, const std::string& input,
                    const std::function<void()>& inChild) const {
    const std::string in = path(".stdin"), out = path(".stdout"), err = path(".stderr");
    put(in, input);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fin = ::open(in.c_str(), O_RDONLY);
        const int fout = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ferr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fin < 0 || fout < 0 || ferr < 0 || ::dup2(fin, 0) < 0 || ::dup2(fout, 1) < 0 ||
            ::dup2(ferr, 2) < 0)
            ::_exit(120);
        // Runs after the redirection, so whatever it prints lands in the captured files.
        if (inChild)
            inChild();
        ExecCli(args);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result result;
    // An exit with 2 gives 2; death by SIGTERM (15) gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = get(out);
    result.err = get(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return result;
}

} // namespace clitest
