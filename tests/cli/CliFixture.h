#pragma once
// A fresh folder per test, small file helpers, and the real companion run as a child process
// with its standard streams in files.

#include "engine/Fd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace clitest {

struct Result {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::set<std::string> names() const;

    static void put(const std::string& file, const std::string& content);
    static std::string get(const std::string& file);
    static std::string randomBytes(std::size_t size, std::uint32_t seed);

    // Runs tolvaran-cli with `args`; `input` becomes its standard input; `inChild` runs in the
    // child just before the program starts (limits, extra descriptors, a new session).
    Result run(const std::vector<std::string>& args, const std::string& input = "",
               const std::function<void()>& inChild = {}) const;

    // A code file holding `code` and a line feed.
    std::string codeFile(const std::string& code);

    std::filesystem::path dir;
    std::filesystem::path ownCache; // XDG_CACHE_HOME while the test runs
};

// Holds `file` with a POSIX lock (F_SETLK), as another program may, until the descriptor
// closes; an invalid descriptor when that failed.
tolvaran::Fd LockAsAnotherProgram(const std::string& file);

// What recover says of `file` (named as given) while another program holds it locked.
std::string HeldByAnotherProgramLine(const std::string& file);

// In a forked child: replaces the process with the companion and `args`; never returns.
[[noreturn]] void ExecCli(const std::vector<std::string>& args);

} // namespace clitest
