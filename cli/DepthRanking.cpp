#include "cli/DepthRanking.h"

#include "cli/Signals.h"
#include "engine/Cipher.h"
#include "engine/DepthClasses.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace tolvaran::cli {

FileKind kindAtDepth(std::span<const std::uint8_t> beginning, std::string_view code,
                     std::int32_t depth, const FileKindRecogniser& recogniser) {
    std::vector<std::uint8_t> decoded(beginning.begin(), beginning.end());
    PassCoder(code, Direction::Decode, static_cast<std::uint64_t>(depth)).apply(decoded, 0);
    return recogniser.recognise(decoded);
}

std::vector<DepthCandidate> rankDepths(std::span<const std::uint8_t> beginning,
                                       std::string_view code, std::uint64_t length,
                                       const FileKindRecogniser& recogniser) {
    std::vector<DepthCandidate> candidates;
    if (beginning.empty())
        return candidates;
    for (const std::int32_t depth : CandidateDepths(code, length))
        candidates.push_back({depth, kindAtDepth(beginning, code, depth, recogniser)});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DepthCandidate& a, const DepthCandidate& b) {
                         if (a.kind.level != b.kind.level)
                             return a.kind.level > b.kind.level;
                         return a.kind.score > b.kind.score;
                     });
    return candidates;
}

bool readBeginning(int fd, std::vector<std::uint8_t>& beginning) {
    beginning.resize(kBeginningSize);
    std::size_t filled = 0;
    while (filled < beginning.size()) {
        const ssize_t got = ::read(fd, beginning.data() + filled, beginning.size() - filled);
        if (got < 0 && errno == EINTR && !interrupted())
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    beginning.resize(filled);
    return true;
}

} // namespace tolvaran::cli
