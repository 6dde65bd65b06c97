#pragma once
// A run that is ended by SIGINT, SIGTERM or SIGHUP (Ctrl+C, kill, log-out) must leave no half
// result behind: while a RunSignalScope lives, these signals first tidy up what the run has
// registered (remove a journal that is not complete yet, empty or remove a partial target,
// tell where a complete result was kept) and then end the process by the same signal, as if it
// had not been caught. Everything the handler does is async-signal-safe: the registrations
// live in fixed slots, filled before they are published, and a slot is never refilled once a
// signal began to tidy up.
//
// While a file itself is being overwritten (a SignalHold lives), the signals are held instead:
// the overwrite, its flush and the removal of its journal finish first, then the program ends
// by the signal that came.

#include <atomic>
#include <functional>
#include <string>
#include <sys/types.h>

namespace tolvaran {

// One thing to do should a signal end the run; undone when it goes out of scope (or release()).
class SignalCleanup {
  public:
    SignalCleanup() = default;
    // Unlinks `name` in the folder open on `folderFd` (AT_FDCWD: a path), but only while it
    // still names the file open on `fd`: a file put there meanwhile is never removed.
    static SignalCleanup removeFile(int folderFd, const std::string& name, int fd);
    static SignalCleanup emptyFile(int fd);               // truncate the open file to 0
    static SignalCleanup notice(const std::string& text); // write the text to stderr

    SignalCleanup(SignalCleanup&& other) noexcept;
    SignalCleanup& operator=(SignalCleanup&& other) noexcept;
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;
    ~SignalCleanup() { release(); }

    void release() noexcept;

  private:
    explicit SignalCleanup(int slot) : m_slot(slot) {}
    int m_slot = -1;
};

// How many registrations can be active at once.
inline constexpr int kSignalCleanupSlots = 256;
// The longest text a registration takes: two full paths and the words around them.
inline constexpr std::size_t kSignalTextMax = 2 * 4096 + 512;

// Creates `name` in the folder open on `folderFd` (AT_FDCWD: a path) exclusively (O_CREAT |
// O_EXCL added to `flags`) and registers its removal in one step that no signal can split: a
// signal never leaves the new file behind. Returns the descriptor, or -1 with errno.
int CreateRemovedOnSignal(int folderFd, const std::string& name, int flags, mode_t mode,
                          SignalCleanup& cleanup);

// The same under the first name of `nameFor(0)`, `nameFor(1)`, ... that is free: a name that
// someone else holds, or prepared, is passed by and never opened. Sets `name` to the one
// taken. Returns the descriptor, or -1 with errno (EEXIST after 100 names that were taken).
int CreateRemovedOnSignalUnderFreeName(int folderFd,
                                       const std::function<std::string(int attempt)>& nameFor,
                                       int flags, mode_t mode, SignalCleanup& cleanup,
                                       std::string& name);

// How the texts that a signal's clean-up writes to stderr stand there: each notice after
// `noticePrefix` (a program's name), and all of them on lines of their own, a line still open
// there (a progress line: `*lineOpen` true) ended first.
struct SignalTextFrame {
    const char* noticePrefix = "";
    const std::atomic<bool>* lineOpen = nullptr;
};

// Installs the handlers for its lifetime (scopes may nest) and restores the earlier ones.
// `farewell`, when given, is written to stderr after the clean-up; the outermost scope's
// `frame` places it and the notices.
class RunSignalScope {
  public:
    explicit RunSignalScope(const char* farewell = nullptr, SignalTextFrame frame = {});
    ~RunSignalScope();
    RunSignalScope(const RunSignalScope&) = delete;
    RunSignalScope& operator=(const RunSignalScope&) = delete;
};

// Holds SIGINT, SIGTERM and SIGHUP for its lifetime; one that came meanwhile then tidies up
// and ends the process (at end(), or in the destructor). Other threads of the program go on
// (a window keeps answering). Holds nest; the outermost one acts.
class SignalHold {
  public:
    SignalHold() noexcept;
    ~SignalHold() { end(); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    void end() noexcept;

  private:
    bool m_active = false;
};

// For a step that must not begin while a signal is tidying up in another thread (a window
// program has several): returns at once when no signal arrived, and else waits for the end of
// the process. Call it after changing the registrations that the step needs.
void HoldIfEnding() noexcept;

// Ends the process by `signal` with its default action (a shell loop then stops on Ctrl+C).
[[noreturn]] void DieBySignal(int signal) noexcept;

} // namespace tolvaran
