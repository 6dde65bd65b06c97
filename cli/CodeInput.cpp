#include "cli/CodeInput.h"

#include "cli/CliErrors.h"
#include "cli/Fd.h"
#include "cli/Signals.h"
#include "engine/Cp1252.h"
#include "engine/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

// A code longer than this is surely not a code but the wrong file.
constexpr std::size_t kMaxCodeBytes = 64 * 1024;

// Reads up to the first line feed (not beyond it, so a descriptor shared with others keeps
// the rest) or the end. Returns false with errno set on a read failure.
bool readLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR && !interrupted())
                continue;
            if (interrupted())
                throw Interrupted{};
            return false;
        }
        if (n == 0 || c == '\n')
            break;
        if (line.size() >= kMaxCodeBytes)
            throw Refusal("Der Code ist zu lang (mehr als 64 KiB in der ersten Zeile).");
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void say(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Echo off for one line; the old settings come back whatever happens.
std::string askWithoutEcho(int tty, std::string_view prompt) {
    termios old{};
    const bool terminal = ::tcgetattr(tty, &old) == 0;
    if (terminal) {
        termios silent = old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &silent);
    }
    say(tty, prompt);
    std::string line;
    bool ok = false;
    try {
        ok = readLine(tty, line);
    } catch (...) {
        if (terminal)
            ::tcsetattr(tty, TCSAFLUSH, &old);
        say(tty, "\n");
        throw;
    }
    if (terminal)
        ::tcsetattr(tty, TCSAFLUSH, &old);
    if (!ok)
        throw Refusal("Der Code konnte nicht vom Terminal gelesen werden.");
    return line;
}

} // namespace

std::string readCodeFromTerminal(bool confirm) {
    const Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.get() < 0)
        throw Refusal("Kein Terminal für die Code-Eingabe: --code-file oder --code-fd "
                      "verwenden.");
    std::string code = askWithoutEcho(tty.get(), "Code: ");
    if (confirm && askWithoutEcho(tty.get(), "Code wiederholen: ") != code)
        throw Refusal("Die beiden Eingaben des Codes stimmen nicht überein.");
    return code;
}

std::string readCodeFromFile(const std::string& path) {
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string line;
    if (file.get() < 0 || !readLine(file.get(), line))
        throw FileError{path, IoErrorCodeFromErrno(errno, path)};
    return line;
}

std::string readCodeFromFd(int fd) {
    std::string line;
    if (!readLine(fd, line))
        throw Refusal("Der Code kann nicht vom Dateideskriptor " + std::to_string(fd) +
                      " gelesen werden.");
    return line;
}

std::string toCipherCode(const std::string& utf8) {
    if (utf8.empty())
        throw Refusal("Der Code darf nicht leer sein.");
    auto code = Utf8ToCp1252(utf8);
    if (!code)
        throw Refusal("Der Code enthält ein Zeichen, das es in Windows-1252 nicht gibt "
                      "(oder ist kein gültiges UTF-8).");
    return *code;
}

} // namespace tolvaran::cli
