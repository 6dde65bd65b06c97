#pragma once
// How the companion's failures travel to its exit status: wrong usage (2), a failed file
// step naming its file (1), and an interruption by a signal.

#include <stdexcept>
#include <string>

namespace tolvaran::cli {

// Wrong usage: the message and a hint at the usage are shown, the exit status is 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A refused code or choice of files: the message alone is shown, the exit status is 2.
class Refusal : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failed file step: the file as the user named it and the code of its German text, or a
// text of its own where a code would not say what is wrong (a folder given as a file).
struct FileError {
    std::string path;
    int code;
    std::string text = {};
};

// SIGINT, SIGTERM or SIGHUP arrived before the coding began: no file has been touched.
struct Interrupted {};

} // namespace tolvaran::cli
