#include "cli/Progress.h"

#include <cstdio>
#include <unistd.h>

namespace tolvaran::cli {

std::string formatBytes(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (bytes >= 1024.0 && unit + 1 < std::size(units)) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f %s", bytes, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    std::string result(text);
    for (auto& c : result)
        if (c == '.')
            c = ',';
    return result;
}

void Progress::start(const std::string& name, std::uint64_t total) {
    m_name = name;
    m_total = total;
    m_done = 0;
    m_begin = m_lastDraw = std::chrono::steady_clock::now();
    m_started = true;
    if (m_enabled)
        draw(0);
}

void Progress::update(std::uint64_t done) {
    m_done = done;
    if (!m_enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < std::chrono::milliseconds(200))
        return;
    m_lastDraw = now;
    draw(done);
}

void Progress::finish() {
    if (!m_enabled || !m_started)
        return;
    draw(m_done);
    (void)!::write(STDERR_FILENO, "\n", 1);
    m_started = false;
}

void Progress::draw(std::uint64_t done) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const int percent = m_total ? static_cast<int>(done * 100 / m_total) : 100;
    std::string line = "\r" + m_name + ": " + formatBytes(static_cast<double>(done)) + " von " +
                       formatBytes(static_cast<double>(m_total)) + " (" + std::to_string(percent) +
                       " %)";
    if (rate > 0) {
        line += ", " + formatBytes(rate) + "/s";
        const auto left = static_cast<long long>(static_cast<double>(m_total - done) / rate);
        char eta[32];
        std::snprintf(eta, sizeof eta, ", noch %lld:%02lld", left / 60, left % 60);
        line += eta;
    }
    line += "\033[K"; // clears what a longer line before left
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace tolvaran::cli
