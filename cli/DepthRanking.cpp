#include "cli/DepthRanking.h"

#include "cli/Signals.h"
#include "engine/Cipher.h"
#include "engine/DepthClasses.h"
#include "engine/FileRoutines.h"

#include <algorithm>
#include <future>
#include <thread>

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
        candidates.push_back({depth, {}});
    const auto judge = [&](const FileKindRecogniser& by, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            candidates[i].kind = kindAtDepth(beginning, code, candidates[i].depth, by);
    };
    // libmagic takes nearly all the time: the second half goes to a second core, with a
    // libmagic handle of its own (a handle serves one thread only).
    const std::size_t half = std::thread::hardware_concurrency() > 1 ? candidates.size() / 2 : 0;
    std::future<void> second;
    if (half > 0)
        second = std::async(std::launch::async, [&] {
            const FileKindRecogniser own;
            judge(own, half, candidates.size());
        });
    judge(recogniser, 0, half > 0 ? half : candidates.size());
    if (second.valid())
        second.get();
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

bool readBeginning(int fd, std::vector<std::uint8_t>& beginning) {
    beginning.resize(kBeginningSize);
    const ssize_t filled = ReadAll(fd, beginning.data(), beginning.size(), interrupted);
    if (filled < 0)
        return false;
    beginning.resize(static_cast<std::size_t>(filled));
    return true;
}

} // namespace tolvaran::cli
