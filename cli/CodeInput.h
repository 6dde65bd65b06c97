#pragma once
// Where the companion takes the code from: never the command line (it would show in process
// lists), but the terminal without echo, the first line of a file, or of a file descriptor.
// Each returns the code as the cipher takes it, by the rule that the window's code dialogs
// follow too (engine/CodeRule.h). Messages name where the code came from.

#include <cstdint>
#include <string>

namespace tolvaran::cli {

// Asks on the controlling terminal without echo; with `confirm` a second time, and the two
// entries must match. An empty code, a character outside Windows-1252 or a mismatch is told at
// once and asked again, three tries in all; then Refusal. Refusal too when there is no terminal
// or the user ends the input (Ctrl+D); Interrupted on Ctrl+C. The echo always comes back.
std::string ReadCodeFromTerminal(bool confirm);

// Asks on the controlling terminal for the depth of an interrupted run, without echo as for the
// code: the depth is part of the key. A line that is no depth is told and asked again, three
// tries in all; then Refusal. Refusal naming -d when there is no terminal, and when the user
// ends the input (Ctrl+D); Interrupted on Ctrl+C.
std::int32_t ReadDepthFromTerminal();

// The first line, without its line end (LF or CR LF). FileError naming `path` when the file
// cannot be read; Refusal for a descriptor that cannot be read or is a terminal (it would
// be read with echo), and for a code that cannot be used.
std::string ReadCodeFromFile(const std::string& path);
std::string ReadCodeFromFd(int fd);

// The code as the cipher takes it. Refusal naming `origin` ("in der Code-Datei k", empty for
// the terminal) for an empty code, a character outside Windows-1252 (named), invalid UTF-8
// or a code that is too long.
std::string ToCipherCode(const std::string& utf8, const std::string& origin);

} // namespace tolvaran::cli
