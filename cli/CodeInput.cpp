/*
 * Obtains the code from a terminal, a file or an open descriptor, and the depth from a terminal.
 * Each way of reading the code ends in ToCipherCode, which returns the form the cipher takes or
 * throws a Refusal whose text names the source. At the terminal a refused entry leads to another
 * try, up to a fixed number; a file or descriptor is read once and its refusal goes straight to
 * the caller.
 */
#include "cli/CodeInput.h"

#include "cli/CliErrors.h"
#include "cli/LineReader.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/TerminalPrompt.h"
#include "engine/CodeRule.h"
#include "engine/Cp1252.h"
#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/Translate.h"
#include "engine/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

// Shared by both terminal questions; the first entry counts as a try.
constexpr int kTries = 3;

// Why `utf8` cannot be a code, naming the first character that Windows-1252 lacks; `subject`
// says which code.
std::string ProblemWith(const std::string& utf8, const std::string& subject) {
    for (std::size_t i = 0; i < utf8.size();) {
        // NextUtf8CodePoint moves i past the character, so its beginning is kept for the message
        // and for cutting out the sequence. Byte positions are told from 1: a bad byte after "ab"
        // is reported as byte 3.
        const std::size_t start = i;
        char32_t cp = 0;
        if (!NextUtf8CodePoint(utf8, i, cp))
            return Filled(Tr("%1 ist kein gültiges UTF-8 (Byte %2)."),
                          {subject, std::to_string(start + 1)});
        const std::string_view sequence = std::string_view(utf8).substr(start, i - start);
        // Each character is converted by itself, so the first one to fail is the one to name.
        if (!Utf8ToCp1252(sequence)) {
            char number[16];
            // At least four hex digits, more where needed: U+0416, but U+1F600. The longest,
            // U+10FFFF, fits the array with room to spare.
            std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(cp));
            return Filled(Tr("%1 enthält das Zeichen \"%2\" (%3), das es in Windows-1252 "
                             "nicht gibt."),
                          {subject, sequence, number});
        }
    }
    // Reached when no single character was found at fault; the caller still needs a reason to
    // show.
    return Filled(Tr("%1 ist kein gültiges UTF-8."), subject);
}

} // namespace

// An empty origin, as the terminal passes, makes the message speak simply of "Der Code".
std::string ToCipherCode(const std::string& utf8, const std::string& origin) {
    const std::string subject = origin.empty() ? std::string(Tr("Der Code")) : origin;
    CheckedCode checked = CheckCode(utf8);
    switch (checked.problem) {
    case CodeProblem::None:
        return std::move(checked.code);
    case CodeProblem::Empty:
        throw Refusal(Filled(Tr("%1 ist leer."), subject));
    case CodeProblem::TooLong:
        throw Refusal(TooLongCode(subject));
    case CodeProblem::NotWindows1252:
        break;
    }
    throw Refusal(ProblemWith(std::string(checked.text), subject));
}

// A mismatch in the repetition uses up a try just as a refused code does, and the next try asks
// for both entries again. The final refusal carries the problem of the last try.
std::string ReadCodeFromTerminal(bool confirm) {
    TerminalPrompt tty;
    std::string problem;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (attempt > 1)
            tty.say(problem + " " +
                    Filled(Tr("Noch einmal (Versuch %1 von %2):"),
                           {std::to_string(attempt), std::to_string(kTries)}) +
                    "\n");
        const std::string first = tty.ask(Tr("Code: "));
        std::string code;
        try {
            code = ToCipherCode(first, "");
        } catch (const Refusal& e) {
            // Only a Refusal leads to another try; other exceptions end the entry. The text is
            // copied because e is gone after the handler.
            problem = e.what();
            continue;
        }
        if (!confirm)
            return code;
        // Compared by the rule's result: a line end typed differently is no mismatch.
        const CheckedCode again = CheckCode(tty.ask(Tr("Code wiederholen: ")));
        if (again.problem == CodeProblem::None && again.code == code)
            return code;
        problem = Tr("Die beiden Eingaben des Codes stimmen nicht überein.");
    }
    throw Refusal(problem + " " +
                  TrN("Nach %1 Versuch abgebrochen.", "Nach %1 Versuchen abgebrochen.", kTries));
}

std::int32_t ReadDepthFromTerminal() {
    // The optional lets the prompt be opened inside the try block and still live for the questions
    // after it.
    std::optional<TerminalPrompt> tty;
    try {
        tty.emplace();
    } catch (const Refusal&) {
        throw Refusal(Tr("Kein Terminal für die Eingabe der Schlüssel-Tiefe: die Schlüssel-Tiefe "
                         "des unterbrochenen Laufs mit -d TIEFE angeben."));
    }
    // The typed line is never shown back, not even in a refusal: it is part of the key.
    const char* const problem = Tr("Die Schlüssel-Tiefe ist eine Zahl von 1 bis 2147483647.");
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (attempt > 1)
            tty->say(std::string(problem) + " " +
                     Filled(Tr("Noch einmal (Versuch %1 von %2):"),
                            {std::to_string(attempt), std::to_string(kTries)}) +
                     "\n");
        std::string line = tty->ask(Tr("Schlüssel-Tiefe: "));
        // A trailing carriage return is dropped before parsing, so "12\r" counts as "12".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (const std::optional<std::int32_t> depth = ParseDepth(line))
            return *depth;
    }
    throw Refusal(std::string(problem) + " " +
                  TrN("Nach %1 Versuch abgebrochen.", "Nach %1 Versuchen abgebrochen.", kTries));
}

std::string ReadCodeFromFile(const std::string& path) {
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // A folder is refused as a folder given as QUELLE is.
    if (file.get() >= 0 && ::fstat(file.get(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Refusal(AboutFile(path, Tr("ist ein Ordner, keine Datei")));
    std::string line;
    // After a failed open the fstat above is skipped, so errno still holds the reason for it here.
    if (file.get() < 0 || !ReadLine(file.get(), line))
        throw SystemFileError(path, errno);
    return ToCipherCode(line, Filled(Tr("Der Code in der Code-Datei %1"), Quoted(path)));
}

// The descriptor is not taken over by an Fd as in ReadCodeFromFile, so it is not closed here.
std::string ReadCodeFromFd(int fd) {
    const std::string number = std::to_string(fd);
    if (::isatty(fd))
        throw Refusal(Filled(Tr("Der Dateideskriptor %1 ist ein Terminal; dort wäre der Code beim "
                                "Tippen zu sehen. Ohne --code-fd fragt tolvaran-cli ohne Echo "
                                "nach dem Code."),
                             number));
    std::string line;
    // There is no path to put into a FileError, so this is a Refusal: RunCli ends with status 2,
    // where an unreadable code file gives 1.
    if (!ReadLine(fd, line))
        throw Refusal(
            Filled(Tr("Der Code kann nicht vom Dateideskriptor %1 gelesen werden."), number));
    return ToCipherCode(line, Filled(Tr("Der Code vom Dateideskriptor %1"), number));
}

} // namespace tolvaran::cli
