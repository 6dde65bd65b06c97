#pragma once
// The progress line on standard error: bytes done, rate and time left, redrawn at most a few
// times a second. Shown only while standard error is a terminal and not silenced.

#include <chrono>
#include <cstdint>
#include <string>

namespace tolvaran::cli {

class Progress {
  public:
    explicit Progress(bool enabled) : m_enabled(enabled) {}

    void start(const std::string& name, std::uint64_t total);
    void update(std::uint64_t done);
    void finish(); // the last state and a line feed, so the next output starts clean
    bool enabled() const { return m_enabled; }

  private:
    void draw(std::uint64_t done);

    bool m_enabled;
    bool m_started = false;
    std::string m_name;
    std::uint64_t m_total = 0;
    std::uint64_t m_done = 0;
    std::chrono::steady_clock::time_point m_begin;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// "1,5 GiB", "512,0 KiB", "17 B": binary units with a German decimal comma.
std::string formatBytes(double bytes);

} // namespace tolvaran::cli
