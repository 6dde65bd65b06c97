#include "cli/LineReader.h"

#include "cli/CliErrors.h"
#include "cli/Signals.h"
#include "engine/CodeRule.h"
#include "engine/FileRoutines.h"

#include <unistd.h>

namespace tolvaran::cli {

std::string tooLongCode(const std::string& subject) {
    return subject + " ist zu lang (erlaubt sind höchstens " + std::to_string(kMaxCodeLength) +
           " Zeichen).";
}

void appendCodeByte(std::string& line, char c) {
    if (line.size() >= kMaxCodeLineBytes)
        throw Refusal(tooLongCode("Der Code"));
    line += c;
}

bool readLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ReadAll(fd, &c, 1, interrupted);
        if (n < 0) {
            if (interrupted())
                throw Interrupted{};
            return false;
        }
        if (n == 0 || c == '\n')
            break;
        appendCodeByte(line, c);
    }
    return true;
}

} // namespace tolvaran::cli
