#pragma once
// Runs of the companion under strace (a delay, an error or a kill injected at one system
// call), and the window engine's bytes as the reference.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace clitest {

// The window engine's bytes for a text, as the reference.
std::string ByEngine(bool encode, const std::filesystem::path& folder, const std::string& text,
                     int depth, const std::string& code);

// Whether strace can follow processes here.
bool CanTrace();

// In a forked child: replaces the process with strace and `straceArgs` running the companion
// with `args`; never returns.
[[noreturn]] void ExecTraced(const std::vector<std::string>& straceArgs,
                             const std::vector<std::string>& args);

// Starts the companion with `args` under strace with `straceArgs`, standard error to `err`;
// with `descriptors`, that many may be open at once (soft and hard limit alike).
pid_t StartTraced(const std::vector<std::string>& straceArgs, const std::vector<std::string>& args,
                  const std::string& err, unsigned descriptors = 0);

// The pid of the companion that strace started.
pid_t Tracee(pid_t strace);

// Waits for the process; its wait status.
int WaitFor(pid_t pid);

} // namespace clitest
