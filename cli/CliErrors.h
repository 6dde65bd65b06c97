#pragma once
// How the companion's failures travel to its exit status: wrong usage and refusals (2), a
// failed file step naming its file (1), and an interruption by a signal.

#include "engine/Errors.h"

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
// text of its own where a code would not say what is wrong; `systemError` is the system's
// number behind the code (0 if none), which names the cause where the code is too coarse.
struct FileError {
    std::string path;
    int code;
    std::string text = {};
    int systemError = 0;
};

// A step on `path` that the system refused with `err`, named `name` in messages ("-" as the
// stream it stands for).
inline FileError SystemFileError(const std::string& name, int err, const std::string& path) {
    return {name, IoErrorCodeFromErrno(err, path), {}, err};
}
inline FileError SystemFileError(const std::string& path, int err) {
    return SystemFileError(path, err, path);
}

// A step of the engine on the file named `name` that failed with `e`.
inline FileError EngineFileError(const std::string& name, const EInOutError& e) {
    return {name, e.code(), {}, e.systemError()};
}

// SIGINT, SIGTERM or SIGHUP arrived before the coding began: no file has been touched.
struct Interrupted {};

} // namespace tolvaran::cli
