#pragma once
// The kind of file that a run of bytes begins, in libmagic's words (the library behind
// `file`). libmagic knows thousands of kinds, and a few per cent of random byte runs match one
// of its short signatures by chance (an "OpenPGP Secret Key", a "DOS executable (COM)"), so
// only the widely used kinds with long signatures count as recognised; written text is judged
// by its letters and blanks (cli/TextLikeness.h), not by libmagic.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct magic_set; // libmagic's handle

namespace tolvaran::cli {

// The bytes from the start on which text likeness and entropy are measured.
inline constexpr std::size_t kMeasuredBytes = 16384;

struct FileKind {
    enum class Level {
        Nothing, // libmagic sees only data
        Vague,   // a kind that random bytes match now and then
        Text,    // letters, blanks and line ends in natural proportions
        Known,   // a widely used kind with a signature that chance does not make
    };
    Level level = Level::Nothing;
    std::string words;         // libmagic's description, "data" for nothing
    double score = 0;          // text likeness: orders text and what libmagic calls data
    double entropy = 0;        // bits per byte: orders the other kinds, the most ordered first
    std::size_t confirmed = 0; // leading bytes that a compressed kind's own checks confirm

    bool recognised() const { return level >= Level::Text; }
};

// What the first kMeasuredBytes of `bytes` show without libmagic: their text likeness and
// entropy, at the level Nothing.
FileKind MeasureKind(std::span<const std::uint8_t> bytes);

// Whether `bytes` begin with the signature of one of the widely used kinds. libmagic names
// such a kind only for bytes that begin so: no others need asking for one.
bool StartsLikeKnownKind(std::span<const std::uint8_t> bytes);

class FileKindRecogniser {
  public:
    FileKindRecogniser(); // std::runtime_error when libmagic's database cannot be loaded
    FileKindRecogniser(const FileKindRecogniser&) = delete;
    FileKindRecogniser& operator=(const FileKindRecogniser&) = delete;
    ~FileKindRecogniser();

    // The kind of the file that begins with `bytes`.
    FileKind recognise(std::span<const std::uint8_t> bytes) const;

    // Completes `kind`, measured on the same `bytes`, with libmagic's verdict: the level, the
    // words and, for a compressed kind, the bytes its own checks confirm.
    void identify(FileKind& kind, std::span<const std::uint8_t> bytes) const;

    // libmagic's words for text ("Unicode text, UTF-8 text"), with its text checks on.
    std::string describeText(std::span<const std::uint8_t> bytes) const;

  private:
    std::string ask(std::span<const std::uint8_t> bytes, int flags) const;

    // One handle for every question, its flags set per question: the database, about 8 MB,
    // is read once.
    ::magic_set* m_magic;
};

} // namespace tolvaran::cli
