#pragma once
// The progress line on standard error: bytes done, rate and time left, redrawn at most a few
// times a second, cut to the terminal's width so that it never wraps. The last state names the
// time taken. Shown only while standard error is a terminal and not silenced.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvaran::cli {

class Progress {
  public:
    explicit Progress(bool enabled) : m_enabled(enabled) {}

    // `total` is unknown for a stream (a pipe or standard input).
    void start(const std::string& name, std::optional<std::uint64_t> total);
    void update(std::uint64_t done);
    void finish(); // the last state with the time taken, and a line feed
    bool enabled() const { return m_enabled; }
    // Whether the progress line is drawn and not yet ended: a signal's last words end it
    // first (read in a signal handler, hence atomic).
    const std::atomic<bool>& lineOpen() const { return m_lineOpen; }

  private:
    void draw(std::uint64_t done, bool last);

    bool m_enabled;
    std::atomic<bool> m_lineOpen{false};
    bool m_started = false;
    std::string m_name;
    std::optional<std::uint64_t> m_total;
    std::uint64_t m_done = 0;
    std::chrono::steady_clock::time_point m_begin;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// "1,5 GiB", "512,0 KiB", "17 B": binary units with a German decimal comma.
std::string FormatBytes(double bytes);

// "NAME: FIGURES" in at most `columns` characters (a UTF-8 sequence counts as one): the name
// loses its middle first, marked by "…", so that the figures behind it stay readable.
std::string FitLine(const std::string& name, const std::string& figures, std::size_t columns);

} // namespace tolvaran::cli
