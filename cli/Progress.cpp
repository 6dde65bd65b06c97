#include "cli/Progress.h"

#include "cli/Messages.h"
#include "engine/Translate.h"
#include "engine/Utf8.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

// The first `count` characters of `text` (from its end when `fromEnd`), never half a sequence.
std::string Take(const std::string& text, std::size_t count, bool fromEnd) {
    return fromEnd ? text.substr(Utf8SuffixStart(text, count))
                   : text.substr(0, Utf8PrefixLength(text, count));
}

// The terminal's width now (it may have changed since the last line), 80 when unknown.
std::size_t TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string MinutesAndSeconds(long long seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

} // namespace

std::string FormatBytes(double bytes) {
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

std::string FitLine(const std::string& name, const std::string& figures, std::size_t columns) {
    const std::string separator = ": ";
    const std::size_t fixed = Utf8Length(separator) + Utf8Length(figures);
    if (Utf8Length(name) + fixed <= columns)
        return name + separator + figures;
    if (fixed + 5 <= columns) {
        const std::size_t room = columns - fixed - 1; // one column for "…"
        return Take(name, room - room / 2, false) + "…" + Take(name, room / 2, true) + separator +
               figures;
    }
    return Take(figures, columns, false);
}

void Progress::start(const std::string& name, std::optional<std::uint64_t> total) {
    m_name = ShownName(name);
    m_total = total;
    m_done = 0;
    m_begin = m_lastDraw = std::chrono::steady_clock::now();
    m_started = true;
    if (m_enabled) {
        draw(0, false);
        m_lineOpen = true;
    }
}

void Progress::update(std::uint64_t done) {
    m_done = done;
    if (!m_enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < std::chrono::milliseconds(200))
        return;
    m_lastDraw = now;
    draw(done, false);
}

void Progress::finish() {
    if (!m_enabled || !m_started)
        return;
    draw(m_done, true);
    (void)!::write(STDERR_FILENO, "\n", 1);
    m_lineOpen = false;
    m_started = false;
}

void Progress::draw(std::uint64_t done, bool last) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string figures = FormatBytes(static_cast<double>(done));
    if (m_total) {
        const int percent = *m_total ? static_cast<int>(done * 100 / *m_total) : 100;
        figures =
            Filled(Tr("%1 von %2 (%3 %)"),
                   {figures, FormatBytes(static_cast<double>(*m_total)), std::to_string(percent)});
    }
    if (rate > 0)
        figures += ", " + FormatBytes(rate) + "/s";
    if (last) {
        char taken[32];
        std::snprintf(taken, sizeof taken, "%.1f s", seconds);
        std::string text =
            seconds < 60 ? taken : MinutesAndSeconds(static_cast<long long>(seconds));
        for (auto& c : text)
            if (c == '.')
                c = ',';
        figures += ", " + Filled(Tr("Dauer %1"), text);
    } else if (rate > 0 && m_total && *m_total > done) {
        figures += ", " + Filled(Tr("noch %1"), MinutesAndSeconds(static_cast<long long>(
                                                    static_cast<double>(*m_total - done) / rate)));
    }
    // One column stays free: a line that fills the last column wraps on some terminals.
    std::string line = FitLine(m_name, figures, TerminalColumns() - 1);
    line.insert(0, 1, '\r');
    line += "\033[K";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace tolvaran::cli
