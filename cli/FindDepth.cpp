#include "cli/FindDepth.h"

#include "cli/CliErrors.h"
#include "cli/CodeInput.h"
#include "cli/DepthRanking.h"
#include "cli/Messages.h"
#include "cli/Signals.h"
#include "engine/DepthClasses.h"
#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/Translate.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace tolvaran::cli {

namespace {

constexpr const char* kProgram = "tolvaran-cli: ";

// Candidates shown when none is recognised: the head of the ranking, not all 255.
constexpr std::size_t kShownUnrecognised = 5;

void Note(const std::string& text) {
    std::cerr << kProgram << text << std::endl;
}

// Why `path` cannot be searched, or nothing; `refused` for a file of a kind that is never
// searched. Checked for all files before the code is asked.
struct Problem {
    FileError error;
    bool refused = false;
};
std::optional<Problem> ProblemWith(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Problem{SystemFileError(path, errno)};
    if (S_ISDIR(st.st_mode))
        return Problem{{path, 0, Tr("ist ein Ordner, keine Datei")}, true};
    if (!S_ISREG(st.st_mode))
        return Problem{{path, 0, Tr("ist keine gewöhnliche Datei")}, true};
    if (::access(path.c_str(), R_OK) != 0)
        return Problem{SystemFileError(path, errno)};
    return std::nullopt;
}

// libmagic's words on one line: its descriptions may hold line ends and tabs.
std::string OneLine(std::string words) {
    std::replace_if(
        words.begin(), words.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; },
        ' ');
    return words;
}

// The beginning and the length of `path`, opened once. FileError when it cannot be read.
std::vector<std::uint8_t> BeginningOf(const std::string& path, std::uint64_t& length) {
    // Non-blocking, so that a file swapped for a pipe since the check cannot hang the open.
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0)
        throw SystemFileError(path, errno);
    if (!S_ISREG(st.st_mode))
        throw FileError{path, 0, Tr("ist keine gewöhnliche Datei")};
    std::vector<std::uint8_t> beginning;
    if (!ReadBeginning(file.get(), beginning))
        throw SystemFileError(path, errno);
    if (InterruptArrived())
        throw Interrupted{};
    length = std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), beginning.size());
    return beginning;
}

// Searches one file; true when a candidate is recognised.
bool FindDepth(const std::string& path, const std::string& code,
               const FileKindRecogniser& recogniser) {
    std::uint64_t length = 0;
    const std::vector<std::uint8_t> beginning = BeginningOf(path, length);
    if (beginning.empty()) {
        Note(Filled(Tr("%1 ist leer: Da gibt es keine Schlüssel-Tiefe zu finden."), path));
        return false;
    }
    const std::vector<DepthCandidate> ranking = RankDepths(beginning, code, length, recogniser);
    if (ranking.empty()) {
        Note(Filled(Tr("%1 ist kürzer als der Code, und die Zeichen, die es treffen, ändern mit "
                       "keiner Tiefe ein Byte: Die Datei ist unverändert."),
                    path));
        return false;
    }
    const bool recognised = ranking.front().kind.recognised();
    std::size_t shown = 0;
    for (const DepthCandidate& candidate : ranking) {
        if (recognised ? !candidate.kind.recognised() : shown == kShownUnrecognised)
            break;
        std::cout << candidate.depth << '\t' << OneLine(candidate.kind.words) << '\n';
        ++shown;
    }
    std::cout.flush();
    if (!recognised)
        Note(Filled(Tr("%1: Keine Tiefe ergibt eine Datei bekannter Art; oben die besten %2 "
                       "von %3. Ist der Code richtig?"),
                    {path, std::to_string(shown), std::to_string(ranking.size())}));
    return recognised;
}

} // namespace

std::string ShortKindWords(const std::string& words) {
    return OneLine(words.substr(0, words.find(',')));
}

int CheckSearchedFiles(const Options& options) {
    int status = 0;
    for (const std::string& path : options.files) {
        if (const auto problem = ProblemWith(path)) {
            std::cerr << kProgram << Describe(problem->error) << std::endl;
            status = std::max(status, problem->refused ? 2 : 1);
        }
    }
    return status;
}

int RunFindDepth(const Options& options, const std::string& code) {
    if (InterruptArrived())
        throw Interrupted{};
    int status = 0;
    const std::uint32_t period = DepthPeriod(code, std::numeric_limits<std::uint64_t>::max());
    if (period == 1) {
        Note(Tr("Dieser Code ändert mit keiner Schlüssel-Tiefe ein Byte: Jede damit "
                "\"verschlüsselte\" Datei ist unverändert."));
        return 1;
    }
    const FileKindRecogniser recogniser;
    for (const std::string& path : options.files) {
        if (options.files.size() > 1)
            std::cout << path << ":" << std::endl;
        try {
            if (!FindDepth(path, code, recogniser))
                status = 1;
        } catch (const FileError& e) {
            std::cerr << kProgram << Describe(e) << std::endl;
            status = 1;
        }
    }
    Note(period == 256 ? std::string(Tr("Tiefen, die sich um ein Vielfaches von 256 "
                                        "unterscheiden, wirken gleich: Jede Zeile steht für ihre "
                                        "Tiefe plus 256, 512 und so fort."))
                       : Filled(Tr("Tiefen, die sich um ein Vielfaches von 256 unterscheiden, "
                                   "wirken gleich, mit diesem Code schon solche, die sich um ein "
                                   "Vielfaches von %1 unterscheiden."),
                                std::to_string(period)));
    return status;
}

} // namespace tolvaran::cli
