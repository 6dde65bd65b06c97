#include "cli/LineReader.h"

#include "cli/CliErrors.h"
#include "cli/Signals.h"

#include <cerrno>
#include <unistd.h>

namespace tolvaran::cli {

void appendCodeByte(std::string& line, char c) {
    if (line.size() >= kMaxCodeBytes)
        throw Refusal("Der Code ist zu lang (mehr als 64 KiB in der ersten Zeile).");
    line += c;
}

bool readLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            if (interrupted())
                throw Interrupted{};
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0 || c == '\n')
            break;
        appendCodeByte(line, c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace tolvaran::cli
