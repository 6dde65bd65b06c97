#include "cli/LineReader.h"

#include "cli/CliErrors.h"
#include "cli/Messages.h"
#include "cli/Signals.h"
#include "engine/CodeRule.h"
#include "engine/FileRoutines.h"
#include "engine/Translate.h"

#include <unistd.h>

namespace tolvaran::cli {

std::string TooLongCode(const std::string& subject) {
    return Filled(Tr("%1 ist zu lang (erlaubt sind höchstens %2 Zeichen)."),
                  {subject, std::to_string(kMaxCodeLength)});
}

void AppendCodeByte(std::string& line, char c) {
    if (line.size() >= kMaxCodeLineBytes)
        throw Refusal(TooLongCode(Tr("Der Code")));
    line += c;
}

bool ReadLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ReadAll(fd, &c, 1, InterruptArrived);
        if (n < 0) {
            if (InterruptArrived())
                throw Interrupted{};
            return false;
        }
        if (n == 0 || c == '\n')
            break;
        AppendCodeByte(line, c);
    }
    return true;
}

} // namespace tolvaran::cli
