#include "cli/DepthHint.h"

#include "cli/DepthRanking.h"
#include "cli/FindDepth.h"
#include "cli/Messages.h"
#include "cli/Signals.h"
#include "cli/TerminalPrompt.h"
#include "engine/Fd.h"
#include "engine/Translate.h"

#include <fcntl.h>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

// Below this many bytes a file is too short to judge: a few digits, signs or letters decode
// into something that reads as text at one depth or another (one byte is "very short file" to
// libmagic at every depth), so a hint would be noise. Measured on short pieces of prose,
// source code, numbers and rows of figures decrypted at their right depth: below 32 bytes up to
// nearly every piece of figures drew a hint, from 32 bytes on hardly any.
constexpr std::uint64_t kJudgedFrom = 32;

// The beginning of a regular file and its length; nothing when it cannot be read (the run
// itself reports that).
std::optional<std::vector<std::uint8_t>> BeginningOf(const std::string& path,
                                                     std::uint64_t& length) {
    if (path == kStandardStream)
        return std::nullopt;
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::vector<std::uint8_t> beginning;
    if (!ReadBeginning(file.get(), beginning) || beginning.empty())
        return std::nullopt;
    length = std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), beginning.size());
    return beginning;
}

bool Agreed(const std::string& answer) {
    return answer == "j" || answer == "J" || answer == "ja" || answer == "Ja" || answer == "y" ||
           answer == "yes";
}

} // namespace

bool HintAtOtherDepth(const Options& options, const std::string& code) {
    const std::size_t sources = options.inPlace ? options.files.size() : 1;
    std::unique_ptr<FileKindRecogniser> recogniser; // libmagic loads only when a file is read
    bool hinted = false;
    // A signal ends the look at once: what follows reports it, and nothing was coded yet.
    for (std::size_t i = 0; i < sources && !InterruptArrived(); ++i) {
        const std::string& path = options.files[i];
        std::uint64_t length = 0;
        const auto beginning = BeginningOf(path, length);
        if (!beginning || length < kJudgedFrom)
            continue;
        try {
            if (!recogniser)
                recogniser = std::make_unique<FileKindRecogniser>();
        } catch (const std::runtime_error&) {
            return true; // without libmagic there is no hint, and the decryption goes on
        }
        if (KindAtDepth(*beginning, code, options.depth, *recogniser).recognised())
            continue;
        const auto ranking = RankDepths(*beginning, code, length, *recogniser);
        if (ranking.empty() || !ranking.front().kind.recognised())
            continue;
        const std::string depth = std::to_string(ranking.front().depth);
        const std::string kind = ShortKindWords(ranking.front().kind.words);
        const std::string hint =
            Filled(Tr("Hinweis: Mit Tiefe %1 ergäbe sich „%2“."), {depth, kind});
        // Among several files, the hint names its file as any message about one file does.
        std::cerr << "tolvaran-cli: " << (sources > 1 ? Quoted(path) + ": " + hint : hint)
                  << std::endl;
        hinted = true;
    }
    if (!hinted || !options.inPlace || !::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO))
        return true;
    TerminalPrompt tty;
    // TRANSLATORS: the answers taken as yes are j, ja, y and yes, in any language.
    if (Agreed(tty.ask(Filled(Tr("Trotzdem mit Tiefe %1 an Ort und Stelle entschlüsseln? (j/N) "),
                              std::to_string(options.depth)))))
        return true;
    std::cerr << "tolvaran-cli: " << Tr("Nichts wurde entschlüsselt.") << std::endl;
    return false;
}

} // namespace tolvaran::cli
