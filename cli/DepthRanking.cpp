#include "cli/DepthRanking.h"

#include "cli/Signals.h"
#include "cli/TextLikeness.h"
#include "engine/Cipher.h"
#include "engine/DepthClasses.h"
#include "engine/Fd.h"
#include "engine/FileRoutines.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace tolvaran::cli {

namespace {

// libmagic takes about half a millisecond per question, however few the bytes; the text score
// and the entropy take a tenth of that. So all candidates are measured, and libmagic
// is asked only about those that may be something: text, a signature of a widely used kind, or
// among this many with the most ordered bytes (kinds that libmagic knows beyond the widely used
// ones are ordered by their entropy too).
constexpr std::size_t kAskedForOrder = 8;

// Below this many bytes a file is too short to judge: a few digits, signs or letters decode
// into something that reads as text at one depth or another (one byte is "very short file" to
// libmagic at every depth), so a judgement would be noise. Measured on short pieces of prose,
// source code, numbers and rows of figures decrypted at their right depth: below 32 bytes up to
// nearly every piece of figures looked like something at a wrong depth, from 32 bytes on hardly
// any.
constexpr std::uint64_t kJudgedFrom = 32;

bool ReadBeginningOf(int fd, std::vector<std::uint8_t>& beginning, std::size_t size) {
    beginning.resize(size);
    const ssize_t filled = ReadAll(fd, beginning.data(), beginning.size(), InterruptArrived);
    if (filled < 0)
        return false;
    beginning.resize(static_cast<std::size_t>(filled));
    return true;
}

// The first `size` bytes of the regular file `path` and its length; nothing for standard input
// ("-"), for what is no regular file, an empty file, and what cannot be read (the run itself
// reports that). Opening never waits.
std::optional<std::vector<std::uint8_t>>
ReadFileBeginning(const std::string& path, std::uint64_t& length, std::size_t size) {
    // A named pipe is never opened here: its writer would take the open for its reader, and
    // what it writes would be lost.
    struct stat st {};
    if (path == kStandardStream || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::vector<std::uint8_t> beginning;
    if (!ReadBeginningOf(file.get(), beginning, size) || beginning.empty())
        return std::nullopt;
    length = std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), beginning.size());
    return beginning;
}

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
    return ReadBeginningOf(fd, beginning, kBeginningSize);
}

bool LookAtSources(const Options& options, std::size_t size, const SourceLook& look) {
    const std::size_t sources = options.inPlace ? options.files.size() : 1;
    std::unique_ptr<FileKindRecogniser> recogniser; // libmagic loads only when a file is read
    for (std::size_t i = 0; i < sources && !InterruptArrived(); ++i) {
        const std::string& path = options.files[i];
        std::uint64_t length = 0;
        const auto beginning = ReadFileBeginning(path, length, size);
        if (!beginning || length < kJudgedFrom)
            continue;
        try {
            if (!recogniser)
                recogniser = std::make_unique<FileKindRecogniser>();
        } catch (const std::runtime_error&) {
            return false;
        }
        look(path, *beginning, length, *recogniser);
    }
    return true;
}

} // namespace tolvaran::cli
