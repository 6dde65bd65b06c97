/*
 * Keeps one status line on standard error and redraws it in place by sending the cursor back to
 * the first column. start() stores the name, total and starting time of a file, update() records
 * the byte count and draws if enough time has passed, finish() draws the closing state and close()
 * adds the line feed. draw() builds the figures with the formatting helpers, has FitLine() cut the
 * text to the terminal's width and writes it. start() must come before update(), since rate and
 * time are measured from the moment it stores.
 */
#include "cli/Progress.h"

#include "cli/Messages.h"
#include "engine/Translate.h"
#include "engine/Utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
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
    // A reported width of 0 counts as unknown too; draw() subtracts 1 from the result, which would
    // wrap around on an unsigned 0.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string MinutesAndSeconds(long long seconds) {
    char text[32];
    // Minutes are not split into hours: 3725 seconds give "62:05".
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// `value` with one decimal, rounded, the decimal sign the language's.
std::string OneDecimal(double value, const char* unit) {
    // Rounding comes before the split into digits, so 1.96 becomes 20 tenths and shows as 2 and 0,
    // not as 1 and 10.
    const auto tenths = static_cast<unsigned long long>(std::llround(value * 10));
    // TRANSLATORS: an amount with one decimal: %1 the whole units, %2 the tenths, %3 the unit
    // (kB, MB, GB ...).
    return Filled(Tr("%1,%2 %3"), {std::to_string(tenths / 10), std::to_string(tenths % 10), unit});
}

} // namespace

bool TerminalTakesEscapes(const char* term) {
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

std::string FormatBytes(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (bytes >= 1024.0 && unit + 1 < std::size(units)) {
        bytes /= 1024.0;
        ++unit;
    }
    if (unit == 0)
        return std::to_string(std::llround(bytes)) + " " + units[0];
    return OneDecimal(bytes, units[unit]);
}

std::string FormatSeconds(double seconds) {
    return seconds < 60 ? OneDecimal(seconds, "s")
                        : MinutesAndSeconds(static_cast<long long>(seconds));
}

std::string FitLine(const std::string& name, const std::string& figures, std::size_t columns) {
    const std::string separator = ": ";
    const std::size_t fixed = Utf8Length(separator) + Utf8Length(figures);
    if (Utf8Length(name) + fixed <= columns)
        return name + separator + figures;
    // The 5 leaves room for "…" and at least two characters on each side of it. With 79 columns
    // and 30 characters of figures, fixed is 32 and room 46: 23 from the start of the name, 23
    // from its end. An odd room gives the extra one to the start.
    if (fixed + 5 <= columns) {
        const std::size_t room = columns - fixed - 1; // one column for "…"
        return Take(name, room - room / 2, false) + "…" + Take(name, room / 2, true) + separator +
               figures;
    }
    return Take(figures, columns, false);
}

Progress::Progress(bool enabled)
    : m_enabled(enabled), m_plain(!TerminalTakesEscapes(std::getenv("TERM"))) {}

Progress::~Progress() {
    close();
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
    // Stored even when nothing is drawn, so that refresh() and finish() show the latest count.
    m_done = done;
    if (!m_enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < kProgressInterval)
        return;
    m_lastDraw = now;
    draw(done, false);
}

void Progress::refresh() {
    if (!m_enabled || !m_started)
        return;
    m_lastDraw = std::chrono::steady_clock::now();
    draw(m_done, false);
}

void Progress::finish() {
    if (!m_enabled || !m_started)
        return;
    draw(m_done, true);
    // Keeps the close() that follows from drawing the last state again with a longer time.
    m_started = false;
}

void Progress::close() {
    finish();
    if (!m_lineOpen)
        return;
    (void)!::write(STDERR_FILENO, "\n", 1);
    m_lineOpen = false;
    // The new line is empty, so the next draw has nothing to blank out.
    m_drawn = 0;
}

void Progress::draw(std::uint64_t done, bool last) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string figures = FormatBytes(static_cast<double>(done));
    if (m_total) {
        // An empty file counts as complete, which also avoids dividing by zero. The division
        // rounds down: 999 of 1000 bytes show 99.
        const int percent = *m_total ? static_cast<int>(done * 100 / *m_total) : 100;
        figures =
            Filled(Tr("%1 von %2 (%3 %)"),
                   {figures, FormatBytes(static_cast<double>(*m_total)), std::to_string(percent)});
    }
    if (rate > 0)
        figures += ", " + FormatBytes(rate) + "/s";
    if (last) {
        // The check that the total exceeds `done` keeps the unsigned subtraction below from
        // wrapping when more bytes arrive than announced.
        figures += ", " + Filled(Tr("Dauer %1"), FormatSeconds(seconds));
    } else if (rate > 0 && m_total && *m_total > done) {
        figures += ", " + Filled(Tr("noch %1"), MinutesAndSeconds(static_cast<long long>(
                                                    static_cast<double>(*m_total - done) / rate)));
    }
    // One column stays free: a line that fills the last column wraps on some terminals.
    std::string line = FitLine(m_name, figures, TerminalColumns() - 1);
    // Measured before the control characters are added, as those take up no column.
    const std::size_t width = Utf8Length(line);
    line.insert(0, 1, '\r');
    if (!m_plain)
        line += "\033[K";
    else if (width < m_drawn)
        line.append(m_drawn - width, ' '); // blanks over what is left of a longer line
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    m_drawn = width;
    m_lineOpen = true;
}

} // namespace tolvaran::cli
