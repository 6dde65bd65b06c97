#pragma once
// The companion as a function: arguments (without the program name) in, exit status out.
// 0 success, 1 a file error, 2 wrong usage or a refused code; interrupted, it dies by the signal.

#include <string>
#include <vector>

namespace tolvaran::cli {

int RunCli(const std::vector<std::string>& args);

} // namespace tolvaran::cli
