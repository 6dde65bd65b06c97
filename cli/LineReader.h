#pragma once
// One line of a code file or descriptor, read up to its line feed and no further, so that a
// descriptor shared with others keeps the rest.

#include <cstddef>
#include <string>

namespace tolvaran::cli {

// The refusal of a code beyond the longest one (engine/CodeRule.h); `subject` names the code
// ("Der Code in der Code-Datei k").
std::string TooLongCode(const std::string& subject);

// The line without its line feed (a CR before it stays, for the code rule to take off), up to
// the end of the file when no line feed comes. False with errno set on a read failure;
// Interrupted on a signal; Refusal for a line that is longer than any code can be.
bool ReadLine(int fd, std::string& line);

// Adds `c` to the code being read, refusing a line that is longer than any code can be.
void AppendCodeByte(std::string& line, char c);

} // namespace tolvaran::cli
