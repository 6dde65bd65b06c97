#include "cli/DepthRanking.h"

#include "cli/Signals.h"
#include "cli/TextLikeness.h"
#include "engine/Cipher.h"
#include "engine/DepthClasses.h"
#include "engine/FileRoutines.h"

#include <algorithm>

namespace tolvaran::cli {

namespace {

// libmagic takes about half a millisecond per question, however few the bytes; the text score
// and the entropy take a tenth of that. So all candidates are measured, and libmagic
// is asked only about those that may be something: text, a signature of a widely used kind, or
// among this many with the most ordered bytes (kinds that libmagic knows beyond the widely used
// ones are ordered by their entropy too).
constexpr std::size_t kAskedForOrder = 8;

std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> bytes, std::string_view code,
                                 std::int32_t depth) {
    std::vector<std::uint8_t> decoded(bytes.begin(), bytes.end());
    PassCoder(code, Direction::Decode, static_cast<std::uint64_t>(depth)).apply(decoded, 0);
    return decoded;
}

} // namespace

FileKind KindAtDepth(std::span<const std::uint8_t> beginning, std::string_view code,
                     std::int32_t depth, const FileKindRecogniser& recogniser) {
    return recogniser.recognise(Decode(beginning, code, depth));
}

std::vector<DepthCandidate> RankDepths(std::span<const std::uint8_t> beginning,
                                       std::string_view code, std::uint64_t length,
                                       const FileKindRecogniser& recogniser) {
    std::vector<DepthCandidate> candidates;
    if (beginning.empty())
        return candidates;
    const auto measured = beginning.first(std::min(beginning.size(), kMeasuredBytes));
    std::vector<std::size_t> asked;
    std::vector<std::size_t> others;
    for (const std::int32_t depth : CandidateDepths(code, length)) {
        const std::vector<std::uint8_t> decoded = Decode(measured, code, depth);
        FileKind kind = MeasureKind(decoded);
        const bool promising = kind.score >= kTextLikenessThreshold || StartsLikeKnownKind(decoded);
        (promising ? asked : others).push_back(candidates.size());
        candidates.push_back({depth, std::move(kind)});
    }
    std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].kind.entropy < candidates[b].kind.entropy;
    });
    // Those as ordered as the last of them are asked too: a code of one character shifts every
    // byte alike, and then all depths have the same entropy.
    std::size_t byOrder = std::min(others.size(), kAskedForOrder);
    if (byOrder > 0) {
        const double last = candidates[others[byOrder - 1]].kind.entropy;
        while (byOrder < others.size() && candidates[others[byOrder]].kind.entropy <= last)
            ++byOrder;
    }
    asked.insert(asked.end(), others.begin(),
                 others.begin() + static_cast<std::ptrdiff_t>(byOrder));
    for (const std::size_t i : asked)
        recogniser.identify(candidates[i].kind, Decode(beginning, code, candidates[i].depth));
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const DepthCandidate& a, const DepthCandidate& b) {
            const FileKind& x = a.kind;
            const FileKind& y = b.kind;
            if (x.level != y.level)
                return x.level > y.level;
            if (x.level == FileKind::Level::Text || x.level == FileKind::Level::Nothing)
                return x.score > y.score;
            if (x.confirmed != y.confirmed)
                return x.confirmed > y.confirmed;
            return x.entropy < y.entropy;
        });
    return candidates;
}

bool ReadBeginning(int fd, std::vector<std::uint8_t>& beginning) {
    beginning.resize(kBeginningSize);
    const ssize_t filled = ReadAll(fd, beginning.data(), beginning.size(), InterruptArrived);
    if (filled < 0)
        return false;
    beginning.resize(static_cast<std::size_t>(filled));
    return true;
}

} // namespace tolvaran::cli
