#include "cli/DepthHint.h"

#include "cli/DepthRanking.h"
#include "cli/FindDepth.h"
#include "cli/Messages.h"
#include "cli/TerminalPrompt.h"
#include "engine/Translate.h"

#include <iostream>
#include <unistd.h>

namespace tolvaran::cli {

namespace {

bool Agreed(const std::string& answer) {
    return answer == "j" || answer == "J" || answer == "ja" || answer == "Ja" || answer == "y" ||
           answer == "yes";
}

} // namespace

bool HintAtOtherDepth(const Options& options, const std::string& code) {
    const std::size_t sources = options.inPlace ? options.files.size() : 1;
    bool hinted = false;
    // Without libmagic there is no hint, and the decryption goes on.
    LookAtSources(options, kBeginningSize,
                  [&](const std::string& path, std::span<const std::uint8_t> beginning,
                      std::uint64_t length, const FileKindRecogniser& recogniser) {
                      if (KindAtDepth(beginning, code, options.depth, recogniser).recognised())
                          return;
                      const auto ranking = RankDepths(beginning, code, length, recogniser);
                      if (ranking.empty() || !ranking.front().kind.recognised())
                          return;
                      const std::string depth = std::to_string(ranking.front().depth);
                      const std::string kind = ShortKindWords(ranking.front().kind.words);
                      const std::string hint =
                          Filled(Tr("Hinweis: Mit Tiefe %1 ergäbe sich „%2“."), {depth, kind});
                      // Among several files, the hint names its file as any message about one file
                      // does.
                      std::cerr << "tolvaran-cli: "
                                << (sources > 1 ? Quoted(path) + ": " + hint : hint) << std::endl;
                      hinted = true;
                  });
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
