#include "cli/WrongDirection.h"

#include "cli/CliErrors.h"
#include "cli/DepthRanking.h"
#include "cli/FileKind.h"
#include "cli/FindDepth.h"
#include "cli/Messages.h"
#include "engine/Translate.h"

#include <vector>

namespace tolvaran::cli {

namespace {

// Only the beginning is judged: libmagic reads no more for nearly every kind, and a batch of
// many files costs one short read each.
constexpr std::size_t kLookedAt = 4096;

} // namespace

void RefuseWrongDirection(const Options& options, const std::string& code) {
    if (options.force)
        return;
    const bool encrypting = options.direction == Direction::Encode;
    std::vector<std::string> reasons;
    // Without libmagic no kind is known, and the run goes on as asked.
    LookAtSources(
        options, kLookedAt,
        [&](const std::string& path, std::span<const std::uint8_t> beginning, std::uint64_t,
            const FileKindRecogniser& recogniser) {
            // Each direction asks first what tells against it, and the second question only then.
            if (encrypting) {
                const FileKind decrypted = KindAtDepth(beginning, code, options.depth, recogniser);
                if (decrypted.recognised() && !recogniser.recognise(beginning).recognised())
                    reasons.push_back(
                        Filled(Tr("%1: ergäbe mit diesem Code und dieser Tiefe entschlüsselt „%2“; "
                                  "vermutlich ist die Datei schon verschlüsselt."),
                               {ShownName(path), ShortKindWords(decrypted.words)}));
            } else {
                const FileKind now = recogniser.recognise(beginning);
                if (now.recognised() &&
                    !KindAtDepth(beginning, code, options.depth, recogniser).recognised())
                    reasons.push_back(
                        Filled(Tr("%1: ist „%2“ und ergäbe entschlüsselt nichts Bekanntes; "
                                  "vermutlich ist die Datei nicht verschlüsselt."),
                               {ShownName(path), ShortKindWords(now.words)}));
            }
        });
    if (reasons.empty())
        return;
    std::string message;
    for (const std::string& reason : reasons)
        message += reason + "\ntolvaran-cli: ";
    throw Refusal(message + (encrypting ? Tr("Nichts wurde verschlüsselt; --force verschlüsselt "
                                             "trotzdem.")
                                        : Tr("Nichts wurde entschlüsselt; --force entschlüsselt "
                                             "trotzdem.")));
}

} // namespace tolvaran::cli
