#pragma once
// The progress line on standard error: bytes done, rate and time left, redrawn at most a few
// times a second and, while a pipe brings nothing, by the clock; cut to the terminal's width
// so that it never wraps. The last state names the time taken. The files of a batch share one
// line, each drawn over the one before. Shown only while standard error is a terminal and not
// silenced; a terminal that knows no control sequences (TERM=dumb or unset) gets none.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvaran::cli {

class Progress {
  public:
    explicit Progress(bool enabled);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress(); // ends a line left open

    // `total` is unknown for a stream (a pipe or standard input). A file after the first
    // takes over the line of the one before.
    void start(const std::string& name, std::optional<std::uint64_t> total);
    void update(std::uint64_t done);
    // The same state again once a while has passed: the rate and time go on while a pipe
    // brings nothing.
    void refresh();
    void finish(); // the file's last state with the time taken; the line stays for the next
    void close();  // ends the line, before anything else is written to standard error
    bool enabled() const { return m_enabled; }
    // Whether the progress line is drawn and not yet ended: a signal's last words end it
    // first (read in a signal handler, hence atomic).
    const std::atomic<bool>& lineOpen() const { return m_lineOpen; }

  private:
    void draw(std::uint64_t done, bool last);

    bool m_enabled;
    bool m_plain; // no control sequences: the rest of a longer line is overwritten by blanks
    bool m_started = false;
    std::atomic<bool> m_lineOpen{false};
    std::size_t m_drawn = 0; // columns of the line on the terminal now
    std::string m_name;
    std::optional<std::uint64_t> m_total;
    std::uint64_t m_done = 0;
    std::chrono::steady_clock::time_point m_begin;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// How often the line is redrawn at most, and how long a pipe may bring nothing before it is
// redrawn all the same.
inline constexpr std::chrono::milliseconds kProgressInterval{200};
inline constexpr std::chrono::milliseconds kProgressStall{500};

// "1,5 GiB", "512,0 KiB", "17 B": binary units with the decimal sign of the user's language.
std::string FormatBytes(double bytes);

// "0,3 s", "12:05": a time taken, with the decimal sign of the user's language.
std::string FormatSeconds(double seconds);

// "NAME: FIGURES" in at most `columns` characters (a UTF-8 sequence counts as one): the name
// loses its middle first, marked by "…", so that the figures behind it stay readable.
std::string FitLine(const std::string& name, const std::string& figures, std::size_t columns);

// Whether the terminal named by TERM (`term`, null when unset) takes control sequences.
bool TerminalTakesEscapes(const char* term);

} // namespace tolvaran::cli
