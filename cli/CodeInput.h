#pragma once
// Where the companion takes the code from: never the command line (it would show in process
// lists), but the terminal without echo, the first line of a file, or of a file descriptor.

#include <string>

namespace tolvaran::cli {

// Asks on the controlling terminal without echo; with `confirm` a second time, and the two
// entries must match. Refusal when there is no terminal or the entries differ.
std::string readCodeFromTerminal(bool confirm);

// The first line, without its line end (LF or CR LF). FileError naming `path` when the file
// cannot be read; Refusal for a descriptor that cannot be read.
std::string readCodeFromFile(const std::string& path);
std::string readCodeFromFd(int fd);

// The code as the cipher takes it: UTF-8 input converted to Windows-1252. Refusal for an
// empty code or a character outside Windows-1252.
std::string toCipherCode(const std::string& utf8);

} // namespace tolvaran::cli
