#include "cli/FileKind.h"

#include "cli/FormatCheck.h"
#include "cli/TextLikeness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <magic.h>
#include <stdexcept>
#include <string_view>

namespace tolvaran::cli {

namespace {

// libmagic reads far less than this for nearly every kind, and text statistics settle long
// before it; more only costs time per candidate.
constexpr std::size_t kMagicBytes = 4096;
constexpr std::size_t kTextBytes = 16384;

// Compressed streams are not opened, and text, its encoding, CSV and JSON are left to the
// text score: those checks read every byte and say "text" of shifted text as well.
constexpr int kKindFlags = MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ENCODING | MAGIC_NO_CHECK_TEXT |
                           MAGIC_NO_CHECK_CSV | MAGIC_NO_CHECK_JSON;

magic_t openMagic(int flags) {
    magic_t magic = ::magic_open(flags);
    if (magic == nullptr)
        throw std::runtime_error("libmagic kann nicht geöffnet werden.");
    if (::magic_load(magic, nullptr) != 0) {
        const std::string why = ::magic_error(magic) ? ::magic_error(magic) : "";
        ::magic_close(magic);
        throw std::runtime_error("Die Datenbank von libmagic fehlt: " + why);
    }
    return magic;
}

std::string ask(magic_t magic, std::span<const std::uint8_t> bytes) {
    const char* answer = ::magic_buffer(magic, bytes.data(), std::min(bytes.size(), kMagicBytes));
    return answer ? answer : "data";
}

// The entropy of the byte values, 0 to 8 bits per byte. A wrong depth shifts the bytes of
// a file by amounts that vary with the code position, which spreads the values of a file with
// structure (a program's zero bytes, a document's letters): the right depth has the lowest.
double entropyOf(std::span<const std::uint8_t> bytes) {
    std::array<std::size_t, 256> counts{};
    for (const std::uint8_t b : bytes)
        ++counts[b];
    double bits = 0;
    const auto n = static_cast<double>(bytes.size());
    for (const std::size_t count : counts)
        if (count != 0)
            bits -= static_cast<double>(count) / n * std::log2(static_cast<double>(count) / n);
    return bits;
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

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

bool isKnown(std::string_view type, std::string_view words) {
    if (std::find(kKnownTypes.begin(), kKnownTypes.end(), type) != kKnownTypes.end())
        return true;
    for (const std::string_view prefix : kKnownTypePrefixes)
        if (startsWith(type, prefix))
            return true;
    // These types also stand for two-byte signatures (old DOS programs, relocatable objects,
    // MPEG frames) that chance matches: only their long forms count.
    if (type == "application/x-dosexec")
        return words.find("PE32") != std::string_view::npos;
    if (type == "application/x-object" || type == "application/x-coredump")
        return startsWith(words, "ELF");
    if (type == "audio/mpeg")
        return startsWith(words, "Audio file with ID3");
    return false;
}

} // namespace

FileKindRecogniser::FileKindRecogniser()
    : m_kinds(openMagic(kKindFlags)), m_mimeTypes(nullptr), m_text(nullptr) {
    try {
        m_mimeTypes = openMagic(kKindFlags | MAGIC_MIME_TYPE);
        m_text = openMagic(MAGIC_NO_CHECK_COMPRESS);
    } catch (...) {
        ::magic_close(m_kinds);
        if (m_mimeTypes)
            ::magic_close(m_mimeTypes);
        throw;
    }
}

FileKindRecogniser::~FileKindRecogniser() {
    ::magic_close(m_text);
    ::magic_close(m_mimeTypes);
    ::magic_close(m_kinds);
}

FileKind FileKindRecogniser::recognise(std::span<const std::uint8_t> bytes) const {
    FileKind kind;
    const auto sample = bytes.first(std::min(bytes.size(), kTextBytes));
    kind.score = textLikeness(sample);
    kind.entropy = entropyOf(sample);
    kind.words = ask(m_kinds, bytes);
    if (kind.words != "data" && !startsWith(kind.words, "empty")) {
        kind.level = isKnown(ask(m_mimeTypes, bytes), kind.words) ? FileKind::Level::Known
                                                                  : FileKind::Level::Vague;
        if (kind.level == FileKind::Level::Known) {
            kind.confirmed = confirmedBytes(bytes);
            return kind;
        }
    }
    if (kind.score >= kTextLikenessThreshold) {
        kind.level = FileKind::Level::Text;
        kind.words = describeText(bytes);
    }
    return kind;
}

std::string FileKindRecogniser::describeText(std::span<const std::uint8_t> bytes) const {
    return ask(m_text, bytes);
}

} // namespace tolvaran::cli
