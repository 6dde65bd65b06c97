#pragma once
// Which depth decodes a file into something: the beginning of the file decoded with one depth
// of every class that changes something (engine/DepthClasses.h), each result judged by its
// kind, the best first.

#include "cli/FileKind.h"
#include "cli/Options.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaran::cli {

// Enough to recognise any kind and to score text, little enough to cost nothing to read.
inline constexpr std::size_t kBeginningSize = 64 * 1024;

struct DepthCandidate {
    std::int32_t depth;
    FileKind kind;
};

// `beginning` is the first bytes of a coded file of `length` bytes. Ordered by the level of
// the kind, within a level by text likeness (text, data) or, for the other kinds, by the bytes
// that the format's own checks confirm and then the entropy of the bytes; then by depth. Empty
// when no depth changes a byte.
std::vector<DepthCandidate> RankDepths(std::span<const std::uint8_t> beginning,
                                       std::string_view code, std::uint64_t length,
                                       const FileKindRecogniser& recogniser);

// The kind that `beginning` decoded with `depth` passes shows.
FileKind KindAtDepth(std::span<const std::uint8_t> beginning, std::string_view code,
                     std::int32_t depth, const FileKindRecogniser& recogniser);

// The first kBeginningSize bytes (all of a shorter file) from the start of `fd`. False with
// errno set when a read fails.
bool ReadBeginning(int fd, std::vector<std::uint8_t>& beginning);

// What is looked at in one source: its name as given, its first bytes, its length.
using SourceLook =
    std::function<void(const std::string& path, std::span<const std::uint8_t> beginning,
                       std::uint64_t length, const FileKindRecogniser& recogniser)>;

// Calls `look` with the first `size` bytes of each source of `options` that can be judged (a
// regular file, not "-", long enough), before anything is coded: every file in place, else
// the one source. Stops at once when a signal arrives (what follows reports it). False when
// libmagic cannot be loaded: then nothing is looked at.
bool LookAtSources(const Options& options, std::size_t size, const SourceLook& look);

} // namespace tolvaran::cli
