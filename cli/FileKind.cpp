#include "cli/FileKind.h"

#include "cli/FormatCheck.h"
#include "cli/TextLikeness.h"
#include "engine/Translate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <magic.h>
#include <stdexcept>
#include <string_view>

namespace tolvaran::cli {

namespace {

// libmagic reads far less than this for nearly every kind; more only costs time per candidate.
constexpr std::size_t kMagicBytes = 4096;

// Compressed streams are not opened, and text, its encoding, CSV and JSON are left to the
// text score: those checks read every byte and say "text" of shifted text as well.
constexpr int kKindFlags = MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ENCODING | MAGIC_NO_CHECK_TEXT |
                           MAGIC_NO_CHECK_CSV | MAGIC_NO_CHECK_JSON;
constexpr int kTextFlags = MAGIC_NO_CHECK_COMPRESS;

magic_t OpenMagic() {
    magic_t magic = ::magic_open(kKindFlags);
    if (magic == nullptr)
        throw std::runtime_error(Tr("libmagic kann nicht geöffnet werden."));
    if (::magic_load(magic, nullptr) != 0) {
        const std::string why = ::magic_error(magic) ? ::magic_error(magic) : "";
        ::magic_close(magic);
        throw std::runtime_error(Filled(Tr("Die Datenbank von libmagic fehlt: %1"), why));
    }
    return magic;
}

// The entropy of the byte values, 0 to 8 bits per byte. A wrong depth shifts the bytes of
// a file by amounts that vary with the code position, which spreads the values of a file with
// structure (a program's zero bytes, a document's letters): the right depth has the lowest.
double EntropyOf(ByteCounts counts, std::size_t size) {
    // Summed in the order of the counts, not of the byte values: bytes that differ only by one
    // shift for all (a code of one character) then have exactly the same entropy.
    std::sort(counts.begin(), counts.end());
    double bits = 0;
    const auto n = static_cast<double>(size);
    for (const std::size_t count : counts)
        if (count != 0)
            bits -= static_cast<double>(count) / n * std::log2(static_cast<double>(count) / n);
    return bits;
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// Where the kinds below begin, as libmagic tells them: each of them has one of these at the
// start, a QuickTime or MP4 box name at byte 4, or a tar header at byte 257 (the PDF header
// may also follow some lines of other bytes). HTML has no signature here: libmagic tells it
// by its text checks, so it is asked about as text, like all text.
using namespace std::string_view_literals;
constexpr std::array kStarts = {
    // PostScript, plain or for DOS
    "%!"sv, "\x04%!"sv, "\xC5\xD0\xD3\xC6"sv,
    // ZIP (and the documents built on it), gzip, bzip2, xz, zstd, 7-Zip, RAR (from 1.5, before)
    "PK"sv, "\x1F\x8B"sv, "BZh"sv, "\3757zXZ"sv, "\x28\xB5\x2F\xFD"sv, "7z\xBC\xAF\x27\x1C"sv,
    "Rar!"sv, "RE~^"sv,
    // ELF, Windows programs, Java classes, SQLite, Office documents before 2007, RTF
    "\177ELF"sv, "MZ"sv, "\xCA\xFE\xBA\xBE"sv, "SQLite format 3"sv, "\xD0\xCF\x11\xE0"sv,
    "{\\rtf"sv,
    // PNG, JPEG, GIF, TIFF, BigTIFF
    "\x89PNG"sv, "\xFF\xD8"sv, "GIF8"sv, "II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv,
    // WebP, WAV and AVI; FLAC; Ogg; MP3 with a tag; Matroska and WebM; XML and SVG
    "RIFF"sv, "fLaC"sv, "OggS"sv, "ID3"sv, "\x1A\x45\xDF\xA3"sv, "<?xml"sv, "<svg"sv};
constexpr std::array kBoxesAtFour = {"ftyp"sv, "moov"sv, "mdat"sv, "free"sv,
                                     "skip"sv, "wide"sv, "pnot"sv};
constexpr std::size_t kTarHeader = 257;
// libmagic also finds a PDF header behind other bytes, this far from the start.
constexpr std::size_t kPdfHeaderWithin = 1024;

// Widely used kinds whose signatures are long enough that random bytes, tried at every depth,
// do not match them (measured: none of them came up among 40000 random byte runs, while
// libmagic named some kind for about 5 % of them).
constexpr std::array kKnownTypes = {
    "application/pdf",
    "application/postscript",
    "application/zip",
    "application/gzip",
    "application/x-bzip2",
    "application/x-xz",
    "application/zstd",
    "application/x-7z-compressed",
    "application/vnd.rar",
    "application/x-rar",
    "application/x-tar",
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-sqlite3",
    "application/vnd.sqlite3", // the newer name
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/x-ole-storage",
    "application/rtf",
    "text/rtf",
    "application/x-iso9660-image",
    "application/epub+zip",
    "application/java-archive",
    "application/x-java-applet",
    "application/vnd.microsoft.portable-executable",
    "image/png",
    "image/jpeg",
    "image/gif",
    "image/webp",
    "image/tiff",
    "image/svg+xml",
    "audio/x-wav",
    "audio/flac",
    "audio/ogg",
    "video/mp4",
    "video/quicktime",
    "video/x-matroska",
    "video/webm",
    "video/x-msvideo",
    "text/html",
    "text/xml",
};
constexpr std::array kKnownTypePrefixes = {
    "application/vnd.openxmlformats-officedocument.",
    "application/vnd.oasis.opendocument.",
};

bool IsKnown(std::string_view type, std::string_view words) {
    if (std::find(kKnownTypes.begin(), kKnownTypes.end(), type) != kKnownTypes.end())
        return true;
    for (const std::string_view prefix : kKnownTypePrefixes)
        if (StartsWith(type, prefix))
            return true;
    // These types also stand for two-byte signatures (old DOS programs, relocatable objects,
    // MPEG frames) that chance matches: only their long forms count.
    if (type == "application/x-dosexec")
        return words.find("PE32") != std::string_view::npos;
    if (type == "application/x-object" || type == "application/x-coredump")
        return StartsWith(words, "ELF");
    if (type == "audio/mpeg")
        return StartsWith(words, "Audio file with ID3");
    return false;
}

} // namespace

FileKind MeasureKind(std::span<const std::uint8_t> bytes) {
    const auto sample = bytes.first(std::min(bytes.size(), kMeasuredBytes));
    FileKind kind;
    kind.words = "data";
    const ByteCounts counts = CountBytes(sample);
    kind.score = TextLikeness(sample, counts);
    kind.entropy = EntropyOf(counts, sample.size());
    return kind;
}

bool StartsLikeKnownKind(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto startsAt = [&](std::size_t offset, std::string_view start) {
        return text.size() > offset && StartsWith(text.substr(offset), start);
    };
    return std::any_of(kStarts.begin(), kStarts.end(),
                       [&](std::string_view start) { return startsAt(0, start); }) ||
           std::any_of(kBoxesAtFour.begin(), kBoxesAtFour.end(),
                       [&](std::string_view box) { return startsAt(4, box); }) ||
           startsAt(kTarHeader, "ustar") ||
           text.substr(0, kPdfHeaderWithin).find("%PDF-") != std::string_view::npos;
}

FileKindRecogniser::FileKindRecogniser() : m_magic(OpenMagic()) {}

FileKindRecogniser::~FileKindRecogniser() {
    ::magic_close(m_magic);
}

std::string FileKindRecogniser::ask(std::span<const std::uint8_t> bytes, int flags) const {
    ::magic_setflags(m_magic, flags);
    const char* answer = ::magic_buffer(m_magic, bytes.data(), std::min(bytes.size(), kMagicBytes));
    return answer ? answer : "data";
}

FileKind FileKindRecogniser::recognise(std::span<const std::uint8_t> bytes) const {
    FileKind kind = MeasureKind(bytes);
    identify(kind, bytes);
    return kind;
}

void FileKindRecogniser::identify(FileKind& kind, std::span<const std::uint8_t> bytes) const {
    kind.words = ask(bytes, kKindFlags);
    if (kind.words != "data" && !StartsWith(kind.words, "empty")) {
        kind.level = IsKnown(ask(bytes, kKindFlags | MAGIC_MIME_TYPE), kind.words)
                         ? FileKind::Level::Known
                         : FileKind::Level::Vague;
        if (kind.level == FileKind::Level::Known) {
            kind.confirmed = ConfirmedBytes(bytes);
            return;
        }
    }
    if (kind.score >= kTextLikenessThreshold) {
        kind.level = FileKind::Level::Text;
        kind.words = describeText(bytes);
    }
}

std::string FileKindRecogniser::describeText(std::span<const std::uint8_t> bytes) const {
    return ask(bytes, kTextFlags);
}

} // namespace tolvaran::cli
