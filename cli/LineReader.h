#pragma once
// One line of a code file or descriptor, read up to its line feed and no further, so that a
// descriptor shared with others keeps the rest.

#include <cstddef>
#include <string>

namespace tolvaran::cli {

// A code longer than this is surely not a code but the wrong file.
inline constexpr std::size_t kMaxCodeBytes = 64 * 1024;

// The line without its line end (LF or CR LF), up to the end of the file when no line feed
// comes. False with errno set on a read failure; Interrupted on a signal; Refusal beyond
// kMaxCodeBytes.
bool readLine(int fd, std::string& line);

// Adds `c` to the code being read, refusing a code beyond kMaxCodeBytes.
void appendCodeByte(std::string& line, char c);

} // namespace tolvaran::cli
