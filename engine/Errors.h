#pragma once
// The errors that leave a file step or a run and reach the user's error report.
// Their what() is the text in the user's language, UTF-8; the report appends the full stop.

#include <stdexcept>
#include <string>

namespace tolvaran {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A run refused before anything was touched, over a choice the user only needs to change (the
// depth, the code): no failure, so the window warns instead of reporting an error.
class ChoiceRefused : public Error {
  public:
    using Error::Error;
};

// A failed file step, with the code that the old runtime gave the same failure.
class EInOutError : public Error {
  public:
    explicit EInOutError(int code);
    // The code's text with more said about it (where a kept result lies).
    EInOutError(int code, const std::string& text);
    int code() const noexcept { return m_code; }
    // The system's error number behind the code, or 0 where the file routines found the
    // failure themselves. The window shows the code alone; the companion names the cause.
    int systemError() const noexcept { return m_systemError; }

  private:
    friend EInOutError SystemFailure(int err, const std::string& path);
    int m_code;
    int m_systemError = 0;
};

// The work buffer could not be allocated.
class EOutOfMemory : public Error {
  public:
    EOutOfMemory();
};

// Codes of the file routines, by meaning. The system's failures map onto them in
// IoErrorCodeFromErrno; the numbers are those that old coded-file users know. Each has its row,
// with its text, in the table in Errors.cpp.
namespace IoCode {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int SharingViolation = 32;
inline constexpr int ReadPastEnd = 100;
inline constexpr int DiskFull = 101; // a write that moved fewer bytes than asked
inline constexpr int FileNotOpen = 103;
inline constexpr int InvalidNumber = 106;
inline constexpr int NotAFile = 107;    // a folder, device, pipe or socket where a file belongs
inline constexpr int SizeChanged = 108; // the file grew or shrank while it was read
// The name leads to another file than the one checked (a file or link put in its place).
inline constexpr int FileReplaced = 109;
inline constexpr int NoSpace = 112;
} // namespace IoCode

// The text of a code in the user's language, without the full stop.
std::string IoErrorText(int code);

// Maps a system error number of an operation on `path` to a code. ENOENT becomes
// FileNotFound when the file's folder exists and PathNotFound when it does not.
int IoErrorCodeFromErrno(int err, const std::string& path);

// The failure of an operation on `path` that the system reported as `err`: the code that
// IoErrorCodeFromErrno gives it, and `err` kept beside it.
EInOutError SystemFailure(int err, const std::string& path);

// The system error number that a code passes on (the one IoErrorCodeFromErrno kept or moved
// out of the way), or 0 for a code of the file routines' own.
int SystemErrorOfCode(int code);

} // namespace tolvaran
