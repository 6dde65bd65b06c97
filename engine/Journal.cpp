/*
 * Writes, reads and removes the journal that holds coded content while files are overwritten. On
 * disk it is a header naming the files, the content of each part, one record per part and a footer
 * of fixed size. The constructor finds a folder with room and opens an unnamed file there;
 * beginPart, append and endPart fill it, and complete writes records and footer, flushes and gives
 * the name. Only then may read feed an overwrite, and remove ends its life. ReadJournal goes the
 * other way and checks header, footer and records of a journal that was found.
 */
#include "engine/Journal.h"

#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/FileSystem.h"
#include "engine/Paths.h"
#include "engine/Translate.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace tolvaran {

namespace {

// Writes are gathered to this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Room kept free beyond the content: records, footer, the file system's own blocks.
constexpr std::uint64_t kMargin = std::uint64_t{1} << 20;
// Ends the footer and so is the last thing complete() writes. The header has a mark of its own, so
// neither end can pass for the other.
constexpr char kMagic[8] = {'T', 'O', 'L', 'V', 'J', 'R', 'N', 'L'};
constexpr char kHeaderMagic[8] = {'T', 'O', 'L', 'V', 'J', 'H', 'D', 'R'};
// Stands in the header and in the footer; ReadHeader and ReadRecords each refuse another value, so
// both ends must be written with the same one.
constexpr std::uint32_t kVersion = 2;
// Where the records begin (8 bytes), their count (4), the version (4), the checksum (8) and the
// mark (8): 32 bytes, read from the very end of the file.
constexpr std::size_t kFooter = 32;
// magic, version, file count, header length; after the files, the header's checksum
constexpr std::size_t kHeaderStart = 24;
// The fixed bytes of one file's entry: device, inode and size (8 each), two times of 8 bytes of
// seconds and 4 of nanoseconds, and the path's length (4), 52 in all. The path follows.
constexpr std::size_t kHeaderFile = 8 * 3 + 12 * 2 + 4;
// Records of more than this are no journal of ours.
constexpr std::uint64_t kRecordsMax = std::uint64_t{64} << 20;

// A folder of our own for journals: created 0700 when missing, used only when it is a real
// folder that belongs to us and nobody else may enter.
bool PrivateFolder(const std::string& folder) {
    // A folder that exists already is no failure here, but it has to pass the checks below like
    // any other.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails S_ISDIR. The mask refuses every
    // right of group and others: mode 0750 leaves 050 and is turned down.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Only an absolute path counts: an unset, empty or relative value gives an empty string, so no
// journal lands relative to the current folder.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? value : "";
}

// With `create`, ~/.cache is made when missing (a look-up creates nothing).
std::string CacheFolder(bool create = false) {
    std::string cache = Environment("XDG_CACHE_HOME");
    if (cache.empty() && !Environment("HOME").empty()) {
        cache = Environment("HOME") + "/.cache";
        // The result is not looked at: where the folder could not be made, PrivateFolder fails on
        // the subfolder below it.
        if (create)
            ::mkdir(cache.c_str(), 0700);
    }
    // Empty when neither variable gives an absolute path; callers then leave this place out. The
    // subfolder itself is made by PrivateFolder, not here.
    return cache.empty() ? cache : cache + "/tolvaran";
}

std::string TemporaryFolder() {
    const std::string temporary = Environment("TMPDIR");
    return temporary.empty() ? "/tmp" : temporary;
}

// The folder where the file system holding `folder` is mounted.
std::string MountPointOf(const std::string& folder) {
    std::string at = folder;
    struct stat here {};
    if (::stat(at.c_str(), &here) != 0)
        return folder;
    // Climbs as long as the parent lies on the same device. With /home mounted on its own,
    // /home/a/b goes up to /home and stops there, since / has another device number. The result
    // only serves messages.
    while (at != "/") {
        const std::string up = FolderOf(at);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != here.st_dev)
            break;
        at = up;
    }
    return at;
}

// Lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 and six zero bytes.
// Get() is the inverse and has to keep the same order.
void Put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Starts at the highest byte, the last one stored, and shifts the others in below it. The caller
// makes sure that `bytes` bytes can be read at `p`, 8 at most.
std::uint64_t Get(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t ChecksumOfBytes(const std::string& bytes) {
    Checksum sum;
    sum.add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return sum.value();
}

} // namespace

// Starts the writing without waiting for it, so that the later fsync finds less to do. It makes
// nothing durable: that fsync is still needed.
void StartWriteback(int fd, std::uint64_t offset, std::size_t size) noexcept {
    // Only a hint: a system without it flushes everything at the fsync.
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
}

// Units are powers of 1000. 1,350,000 bytes stop at a scale of 1,000,000 with 14 tenths after
// rounding up, shown as 1,4 MB. The unit is chosen before the rounding, so 999,999 bytes read 1000
// kB.
std::string ReadableSize(std::uint64_t bytes) {
    if (bytes < 1000)
        return TrN("1 Byte", "%1 Bytes", bytes);
    const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    std::uint64_t scale = 1000;
    while (unit < 4 && bytes >= scale * 1000) {
        scale *= 1000;
        ++unit;
    }
    // Tenths, rounded up: never less than is missing.
    const std::uint64_t tenths = (bytes * 10 + scale - 1) / scale;
    if (tenths % 10 == 0)
        return std::to_string(tenths / 10) + ' ' + units[unit];
    // TRANSLATORS: an amount with one decimal: %1 the whole units, %2 the tenths, %3 the unit
    // (kB, MB, GB ...).
    return Filled(Tr("%1,%2 %3"),
                  {std::to_string(tenths / 10), std::to_string(tenths % 10), units[unit]});
}

// What the file system must still hand out when every hole of the file is filled. With 10,000
// bytes in blocks of 4096, the whole file takes 12,288; if st_blocks is 8 (4096 bytes held), 8192
// are missing. A file that holds more than its length needs, as after a preallocation, gives 0
// instead of wrapping around.
std::uint64_t BytesToAllocate(const struct stat& st, std::uint64_t blockSize) noexcept {
    if (blockSize == 0 || st.st_size <= 0)
        return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t whole = (size + blockSize - 1) / blockSize * blockSize;
    const std::uint64_t held = static_cast<std::uint64_t>(st.st_blocks) * 512;
    return whole > held ? whole - held : 0;
}

// `alsoThere` is what the caller will need on the same file system besides the holes. Without
// holes nothing is checked at all, not even that amount.
void RequireRoomForHoles(int fd, const std::string& path, std::uint64_t holes,
                         std::uint64_t alsoThere, bool forMany) {
    if (holes == 0)
        return;
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0)
        throw EInOutError(IoErrorCodeFromErrno(errno, path));
    // Blocks reserved for root count as free only for root; anyone else would run into a full disk
    // before using them. Both counts are in units of f_frsize.
    const std::uint64_t blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    const std::uint64_t free = blocks * vfs.f_frsize;
    const std::uint64_t need = holes + alsoThere + kMargin;
    if (free >= need)
        return;
    // TRANSLATORS: %1 an amount ("1,4 MB"), %2 a folder.
    throw EInOutError(IoCode::NoSpace,
                      Filled(forMany ? Tr("Für das Kodieren an Ort und Stelle fehlen %1 freier "
                                          "Platz auf „%2“ (die Dateien haben Lücken, die das "
                                          "Kodieren füllt)")
                                     : Tr("Für das Kodieren an Ort und Stelle fehlen %1 freier "
                                          "Platz auf „%2“ (die Datei hat Lücken, die das "
                                          "Kodieren füllt)"),
                             {ReadableSize(need - free), MountPointOf(FolderOf(path))}));
}

// The order is the order of preference, and the first place has a meaning: the Journal constructor
// treats index 0 as the file's own folder, names the journal differently there and reports that
// folder's error. The cache folder is listed here without being made or checked.
std::vector<std::string> JournalPlaces(const std::string& file) {
    std::vector<std::string> places{FolderOf(file)};
    const std::string cache = CacheFolder();
    if (!cache.empty())
        places.push_back(cache);
    places.push_back(TemporaryFolder());
    return places;
}

// With `create`, the cache folder is listed only if PrivateFolder accepts it; without, it is
// listed unchecked and nothing is made. The temporary folder is in the list either way.
std::vector<std::string> OwnPlaces(bool create) {
    std::vector<std::string> places;
    const std::string cache = CacheFolder(create);
    if (!cache.empty() && (!create || PrivateFolder(cache)))
        places.push_back(cache);
    places.push_back(TemporaryFolder());
    return places;
}

void PutNumber(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t GetNumber(const std::uint8_t* p, int bytes) {
    return Get(p, bytes);
}

std::uint64_t ChecksumOf(const std::string& bytes) {
    return ChecksumOfBytes(bytes);
}

JournalFile JournalFileOf(const struct stat& st, const std::string& path) {
    JournalFile file;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.modified = st.st_mtim;
    file.changed = st.st_ctim;
    file.path = path;
    return file;
}

// Tells whether the same file object is still as it was noted. The change time is compared too,
// because a writer can set the modification time back but not that one. The path is left out:
// device and inode say which file it is.
bool HasState(const struct stat& st, const JournalFile& file) {
    return st.st_dev == file.device && st.st_ino == file.inode &&
           static_cast<std::uint64_t>(st.st_size) == file.size &&
           st.st_mtim.tv_sec == file.modified.tv_sec &&
           st.st_mtim.tv_nsec == file.modified.tv_nsec &&
           st.st_ctim.tv_sec == file.changed.tv_sec && st.st_ctim.tv_nsec == file.changed.tv_nsec;
}

namespace {

void PutTime(std::string& out, const struct timespec& t) {
    Put64(out, static_cast<std::uint64_t>(t.tv_sec));
    Put32(out, static_cast<std::uint32_t>(t.tv_nsec));
}

struct timespec GetTime(const std::uint8_t* p) {
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(Get(p, 8));
    t.tv_nsec = static_cast<long>(Get(p + 8, 4));
    return t;
}

} // namespace

// GetJournalFile reads these fields at fixed offsets: device 0, inode 8, size 16, modified 24,
// changed 36, path length 48, path 52. A change of order or width has to be made in both and in
// kHeaderFile.
void PutJournalFile(std::string& out, const JournalFile& file) {
    Put64(out, file.device);
    Put64(out, file.inode);
    Put64(out, file.size);
    PutTime(out, file.modified);
    PutTime(out, file.changed);
    Put32(out, static_cast<std::uint32_t>(file.path.size()));
    out += file.path;
}

bool GetJournalFile(const std::uint8_t*& p, std::uint64_t& left, JournalFile& file) {
    // The first test makes sure that the length field itself can be read before the second uses
    // it. Subtracting instead of adding keeps a huge length from wrapping: with 60 bytes left, a
    // path of up to 8 fits. `p` and `left` move only on success, to the next entry.
    if (left < kHeaderFile || left - kHeaderFile < Get(p + kHeaderFile - 4, 4))
        return false;
    file.device = Get(p, 8);
    file.inode = Get(p + 8, 8);
    file.size = Get(p + 16, 8);
    file.modified = GetTime(p + 24);
    file.changed = GetTime(p + 36);
    const std::uint64_t pathLength = Get(p + 48, 4);
    file.path.assign(reinterpret_cast<const char*>(p + kHeaderFile), pathLength);
    p += kHeaderFile + pathLength;
    left -= kHeaderFile + pathLength;
    return true;
}

namespace {

std::string HeaderBytes(const std::vector<JournalFile>& files) {
    std::string out(kHeaderMagic, 8);
    Put32(out, kVersion);
    Put32(out, static_cast<std::uint32_t>(files.size()));
    Put64(out, 0); // the length, known at the end
    for (const JournalFile& file : files)
        PutJournalFile(out, file);
    // The length counts the whole header with the 8 bytes of the checksum still to come. One file
    // with a path of 10 bytes gives 24 + 52 + 10 + 8 = 94. It has to be put in before the checksum
    // is taken, which covers it.
    std::string length;
    Put64(length, out.size() + 8);
    out.replace(16, 8, length);
    Put64(out, ChecksumOfBytes(out));
    return out;
}

// The header's files and its length; false with `problem` set when it is not valid.
bool ReadHeader(int fd, std::uint64_t total, JournalContents& contents, std::uint64_t& length) {
    std::uint8_t start[kHeaderStart];
    if (total < kHeaderStart ||
        ReadAllAt(fd, start, kHeaderStart, 0) != static_cast<ssize_t>(kHeaderStart)) {
        contents.problem = Tr("es ist kürzer als sein Kopf");
        return false;
    }
    if (std::memcmp(start, kHeaderMagic, 8) != 0) {
        contents.problem = Tr("es beginnt nicht wie ein Journal dieses Programms");
        return false;
    }
    if (Get(start + 8, 4) != kVersion) {
        contents.problem =
            Filled(Tr("es hat die unbekannte Version %1"), std::to_string(Get(start + 8, 4)));
        return false;
    }
    // Neither number is proven yet, so both are bounded before memory is taken for them. The lower
    // bound keeps the subtractions below from wrapping. A length of 94 leaves room for (94 - 24) /
    // 52 = 1 file, so a count of 2 is refused.
    const std::uint64_t count = Get(start + 12, 4);
    length = Get(start + 16, 8);
    if (length < kHeaderStart + 8 || length > total || length > kRecordsMax ||
        count > (length - kHeaderStart) / kHeaderFile) {
        contents.problem = Tr("sein Kopf ist beschädigt");
        return false;
    }
    std::string header(length, '\0');
    if (ReadAllAt(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        ChecksumOfBytes(header.substr(0, length - 8)) !=
            Get(reinterpret_cast<const std::uint8_t*>(header.data()) + length - 8, 8)) {
        contents.problem = Tr("sein Kopf ist beschädigt (die Prüfsumme stimmt nicht)");
        return false;
    }
    // The entries lie between the fixed start and the checksum and must fill that space exactly:
    // 94 - 24 - 8 = 62 is one entry of 52 with a path of 10. Bytes left over make the header
    // invalid below.
    const auto* p = reinterpret_cast<const std::uint8_t*>(header.data()) + kHeaderStart;
    std::uint64_t left = length - kHeaderStart - 8;
    for (std::uint64_t i = 0; i < count; ++i) {
        JournalFile file;
        if (!GetJournalFile(p, left, file)) {
            contents.problem = Tr("sein Kopf ist beschädigt");
            return false;
        }
        // Compared by device and inode, since two hard links are one file under two paths. Records
        // are matched to files by the same pair, so it has to be unique.
        for (const JournalFile& earlier : contents.files)
            if (earlier.device == file.device && earlier.inode == file.inode) {
                contents.problem = Tr("es nennt dieselbe Datei zweimal");
                return false;
            }
        contents.files.push_back(std::move(file));
    }
    if (left != 0 || contents.files.empty()) {
        contents.problem = Tr("sein Kopf ist beschädigt");
        return false;
    }
    return true;
}

// The records of a valid footer; false when there is none.
bool ReadRecords(int fd, std::uint64_t total, std::vector<JournalPart>& parts) {
    if (total < kFooter)
        return false;
    std::uint8_t footer[kFooter];
    if (ReadAllAt(fd, footer, kFooter, static_cast<off_t>(total - kFooter)) !=
            static_cast<ssize_t>(kFooter) ||
        std::memcmp(footer + 24, kMagic, 8) != 0 || Get(footer + 12, 4) != kVersion)
        return false;
    // Bounded by subtraction before the records are read. In a journal of 1200 bytes with records
    // from 1100 on, 1200 - 32 - 1100 = 68 bytes remain: one record of 52 with a path of 16.
    const std::uint64_t recordsAt = Get(footer, 8);
    const std::uint64_t count = Get(footer + 8, 4);
    if (recordsAt > total - kFooter || total - kFooter - recordsAt > kRecordsMax)
        return false;
    std::string records(total - kFooter - recordsAt, '\0');
    if (!records.empty() &&
        ReadAllAt(fd, records.data(), records.size(), static_cast<off_t>(recordsAt)) !=
            static_cast<ssize_t>(records.size()))
        return false;
    // The checksum covers the records and the first 16 bytes of the footer (start, count and
    // version), just as complete() sums them. Its own field and the mark stay out.
    std::string summed = records;
    summed.append(reinterpret_cast<const char*>(footer), 16);
    if (ChecksumOfBytes(summed) != Get(footer + 16, 8))
        return false;
    parts.clear();
    const auto* p = reinterpret_cast<const std::uint8_t*>(records.data());
    std::size_t left = records.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Six numbers of 8 bytes and the path's length of 4 make the fixed 52 bytes of a record;
        // complete() writes them in this order.
        if (left < 52)
            return false;
        JournalPart part;
        part.device = Get(p, 8);
        part.inode = Get(p + 8, 8);
        part.size = Get(p + 16, 8);
        part.offset = Get(p + 24, 8);
        part.length = Get(p + 32, 8);
        part.checksum = Get(p + 40, 8);
        const std::uint64_t pathLength = Get(p + 48, 4);
        // Content has to end where the records begin or earlier. `offset` is checked first, so
        // that the subtraction after it cannot wrap.
        if (left - 52 < pathLength || part.offset > recordsAt ||
            part.length > recordsAt - part.offset)
            return false;
        part.path.assign(reinterpret_cast<const char*>(p + 52), pathLength);
        p += 52 + pathLength;
        left -= 52 + pathLength;
        parts.push_back(std::move(part));
    }
    return left == 0;
}

// The checksum of `length` bytes from `offset`; false when they cannot all be read.
bool ChecksumOfRange(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t& value) {
    // Reads piece by piece, so that a large part needs no more than one piece of memory. An end of
    // file before `length` counts as a failure like an error does; a length of 0 gives the
    // checksum of no bytes and true.
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
    Checksum sum;
    std::uint64_t done = 0;
    while (done < length) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - done));
        const ssize_t n = ReadAllAt(fd, piece.get(), want, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        sum.add(piece.get(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
    }
    value = sum.value();
    return true;
}

} // namespace

// Returns with `problem` set where the journal is not valid. The checks cover its structure only:
// whether the content is intact is for ContentMatches, which has to read all of it.
JournalContents ReadJournal(int fd) {
    JournalContents contents;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        contents.problem = Tr("es ließ sich nicht lesen");
        return contents;
    }
    const auto total = static_cast<std::uint64_t>(st.st_size);
    if (total == 0) {
        contents.kind = JournalContents::Kind::Empty;
        return contents;
    }
    std::uint64_t headerLength = 0;
    if (!ReadHeader(fd, total, contents, headerLength))
        return contents;
    // A valid header without a valid footer makes the journal Open, not invalid. ReadRecords may
    // have filled in some parts before it gave up, so they are cleared.
    if (!ReadRecords(fd, total, contents.parts)) {
        contents.parts.clear();
        contents.kind = JournalContents::Kind::Open;
        return contents;
    }
    // Every record speaks of a file of the header, once, with content after the header.
    for (std::size_t i = 0; i < contents.parts.size(); ++i) {
        // The other direction is not required: a file of the header may lack a record, because
        // rewind() takes back a part while the header, written first, still names its file.
        const JournalPart& part = contents.parts[i];
        const bool named =
            std::any_of(contents.files.begin(), contents.files.end(), [&](const JournalFile& f) {
                return f.device == part.device && f.inode == part.inode && f.size == part.size;
            });
        const bool twice = std::any_of(
            contents.parts.begin(), contents.parts.begin() + static_cast<long>(i),
            [&](const JournalPart& p) { return p.device == part.device && p.inode == part.inode; });
        if (!named || twice || part.offset < headerLength) {
            contents.problem = twice ? Tr("es nennt dieselbe Datei zweimal")
                                     : Tr("sein Kopf und sein Ende widersprechen sich");
            contents.parts.clear();
            return contents;
        }
    }
    contents.kind = JournalContents::Kind::Complete;
    return contents;
}

bool ContentMatches(int fd, const JournalPart& part) {
    std::uint64_t value = 0;
    return ChecksumOfRange(fd, part.offset, part.length, value) && value == part.checksum;
}

// Tells whether the overwrite of this file is already done: it has the coded length and, from
// offset 0 on, the coded content. The length is compared first, so a file of another size is not
// read.
bool FileHoldsPart(int fd, const JournalPart& part) {
    struct stat st {};
    std::uint64_t value = 0;
    return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == part.length &&
           ChecksumOfRange(fd, 0, part.length, value) && value == part.checksum;
}

// Tries the places in order and takes the first that has room and lets the file be made. `room` is
// the length of the content to come, to which the header is added. If no place will do, a lack of
// room is reported before any other error.
Journal::Journal(const std::string& forPath, std::uint64_t room,
                 const std::vector<JournalFile>& files)
    : m_for(forPath), m_gather(std::make_unique_for_overwrite<std::uint8_t[]>(kPiece)) {
    const std::string real = ResolvePath(forPath);
    const std::string file = real.empty() ? forPath : real;
    struct stat st {};
    std::optional<FileSystemAbilities> fileFs;
    if (::stat(file.c_str(), &st) != 0 || !(fileFs = ReadAbilitiesOf(file)))
        fail(errno);
    const std::string header = HeaderBytes(files);
    room += header.size();
    const bool forMany = files.size() > 1;
    // A sparse file's holes take room on its own file system as the overwrite fills them.
    struct statvfs fileVfs {};
    if (::statvfs(file.c_str(), &fileVfs) != 0)
        fail(errno);
    // Only files that are still the ones noted are counted; one that is gone or replaced adds
    // nothing.
    std::uint64_t holes = 0;
    for (const JournalFile& each : files) {
        struct stat now {};
        if (::stat(each.path.c_str(), &now) == 0 && now.st_dev == each.device &&
            now.st_ino == each.inode)
            holes += BytesToAllocate(now, fileVfs.f_frsize);
    }
    if (holes > 0) {
        const Fd fileFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (fileFd.get() < 0)
            fail(errno);
        RequireRoomForHoles(fileFd.get(), file, holes, 0, forMany);
    }
    // Elsewhere a journal speaks for exactly one file.
    const std::vector<std::string> places =
        forMany ? std::vector<std::string>{FolderOf(file)} : JournalPlaces(file);
    const std::string cache = CacheFolder(); // none without HOME and XDG_CACHE_HOME
    // The error that is reported at the end is the one of the file's own folder; the other places
    // are only a way out, and their errors are not kept.
    int besideErr = 0;
    std::string shortOf; // the first place that was refused for want of room
    std::uint64_t missing = 0;
    bool shortWithHoles = false; // there, the file's holes were counted too
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::string& folder = places[i];
        // The cache folder is made only when its turn comes, so a journal beside its file leaves
        // no new folders behind.
        if (i > 0 && folder == cache) {
            CacheFolder(true); // ~/.cache too, when missing
            // Folders just made reach the disk with the journal's name: flushed where they
            // are named.
            if (!PrivateFolder(folder) || FlushFolderOf(folder) != 0 ||
                FlushFolderOf(FolderOf(folder)) != 0)
                continue;
        }
        std::optional<FileSystemAbilities> fs;
        struct statvfs vfs {};
        if (!(fs = ReadAbilitiesOf(folder)) || ::statvfs(folder.c_str(), &vfs) != 0) {
            if (i == 0)
                besideErr = errno;
            continue;
        }
        // A copy in memory would not survive the power cut that the journal is for.
        if (fs->inMemory && !fileFs->inMemory)
            continue;
        // Comes before the check for room, so that a folder where nothing can be made is not
        // reported as too full.
        if (i == 0 && ::access(folder.c_str(), W_OK | X_OK) != 0) {
            besideErr = errno;
            continue;
        }
        const std::uint64_t blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
        const std::uint64_t free = blocks * vfs.f_frsize;
        struct stat placeSt {};
        // On the file's own file system, the journal and the filled holes share the same free
        // space. With 5,000,000 bytes of room and 2,000,000 of holes, 8,048,576 are needed there,
        // but 6,048,576 on another one.
        const bool withHoles =
            holes > 0 && ::stat(folder.c_str(), &placeSt) == 0 && placeSt.st_dev == st.st_dev;
        const std::uint64_t need = room + kMargin + (withHoles ? holes : 0);
        if (free < need) {
            if (shortOf.empty()) {
                shortOf = MountPointOf(folder);
                missing = need - free;
                shortWithHoles = withHoles;
            }
            continue;
        }
        // Outside the file's folder, files of the same name from different folders would meet, so
        // device and inode go into the making of the name.
        const std::string name =
            i == 0 ? NameBeside(NameOf(file), kJournalSuffix)
                   : NameElsewhere(st.st_dev, st.st_ino, NameOf(file), kJournalSuffix);
        if (createIn(folder, name)) {
            try {
                // An exception out of a constructor skips ~Journal, so the clean-up is done here.
                writeHeader(header);
            } catch (...) {
                discard();
                throw;
            }
            return;
        }
        if (i == 0)
            besideErr = errno;
    }
    if (!shortOf.empty()) {
        // TRANSLATORS: %1 an amount ("1,4 MB"), %2 a folder.
        const std::string text =
            shortWithHoles
                ? (forMany ? Tr("Für das Kodieren an Ort und Stelle fehlen %1 freier Platz auf "
                                "„%2“ (für eine Kopie der Dateien und ihre Lücken, die das "
                                "Kodieren füllt)")
                           : Tr("Für das Kodieren an Ort und Stelle fehlen %1 freier Platz auf "
                                "„%2“ (für eine Kopie der Datei und ihre Lücken, die das "
                                "Kodieren füllt)"))
                : (forMany ? Tr("Für das Kodieren an Ort und Stelle fehlen %1 freier Platz auf "
                                "„%2“ (für eine Kopie der Dateien)")
                           : Tr("Für das Kodieren an Ort und Stelle fehlen %1 freier Platz auf "
                                "„%2“ (für eine Kopie der Datei)"));
        throw EInOutError(IoCode::NoSpace, Filled(text, {ReadableSize(missing), shortOf}));
    }
    fail(besideErr != 0 ? besideErr : EACCES);
}

bool Journal::createIn(const std::string& folder, const std::string& name) {
    Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return false;
    // Whatever lies under the name stays: the checks before the run have named it.
    struct stat st {};
    // Looks at the name itself without following a link. The look-up succeeds when something is
    // there and then sets no error, so errno is set by hand for the constructor to report.
    if (::fstatat(folderFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (!CreateUnnamedTrustedFile(folderFd.get(), name, m_file))
        return false;
    // Taken over only once the file is made, so that after a failure the constructor can go on to
    // the next place. The name is merely noted: the file gets it in complete().
    m_folderFd = std::move(folderFd);
    m_name = name;
    m_path = folder == "/" ? std::string() : folder;
    m_path += '/';
    m_path += m_name;
    return true;
}

void Journal::writeHeader(const std::string& header) {
    // No flush of its own: the journal has no name until it is complete and flushed whole.
    int err = 0;
    if (!WriteAllAt(m_file.fd.get(), reinterpret_cast<const std::uint8_t*>(header.data()),
                    header.size(), 0, err))
        fail(err);
    m_size = header.size();
}

// A closed file means there is nothing left to do, so a second call returns at once. The name has
// to go before the descriptors close, because the removal works through both of them.
void Journal::discard() noexcept {
    if (m_file.fd.get() < 0)
        return;
    // A failed run: nothing was overwritten from it. Unnamed, it goes with its descriptor.
    if (m_named)
        RemoveTrustedFile(m_folderFd.get(), m_name, m_file.fd.get());
    m_file.dropTemporary();
    m_onSignal.release(); // before the folder it names is closed
    m_file.fd.reset();
    m_folderFd.reset();
}

Journal::~Journal() {
    // A kept journal stays under its name and only its descriptors close. remove() marks a journal
    // as kept too when it fails, so it is not tried again here.
    if (!m_kept && !m_removed)
        discard();
    m_file.dropTemporary();
    m_onSignal.release(); // before the folder it names is closed
    m_file.fd.reset();
    m_folderFd.reset();
}

void Journal::fail(int err) const {
    throw SystemFailure(err, m_for);
}

// m_size is the end of what has been written to the file and so the place for the gathered bytes.
// It moves only after the write succeeded; a failure throws with both counters unchanged.
void Journal::flushGathered() {
    int err = 0;
    if (m_gathered > 0 &&
        !WriteAllAt(m_file.fd.get(), m_gather.get(), m_gathered, static_cast<off_t>(m_size), err))
        fail(err);
    if (m_gathered == kPiece) // a last, shorter piece goes with the flush that follows
        StartWriteback(m_file.fd.get(), m_size, m_gathered);
    m_size += m_gathered;
    m_gathered = 0;
}

// One part is open at a time, and its checksum starts afresh. The offset noted here is the key by
// which partIntact() finds the part later; InPlaceFile keeps the same value as its base.
void Journal::beginPart(dev_t device, ino_t inode, std::uint64_t size, const std::string& path) {
    JournalPart part;
    part.device = device;
    part.inode = inode;
    part.size = size;
    part.offset = this->size();
    part.path = path;
    m_parts.push_back(std::move(part));
    m_partOpen = true;
    m_checksum = Checksum();
}

void Journal::endPart() noexcept {
    // InPlaceFile::completeJournal ends the part, and complete() calls this again. The second call
    // must not touch the length and checksum already set.
    if (!m_partOpen)
        return;
    m_parts.back().length = size() - m_parts.back().offset;
    m_parts.back().checksum = m_checksum.value();
    m_partOpen = false;
}

void Journal::append(const std::uint8_t* data, std::size_t size) {
    // Summed as the bytes come from the caller, before they pass through the buffer and the disk,
    // so that a later comparison notices a change on either way.
    if (m_partOpen)
        m_checksum.add(data, size);
    while (size > 0) {
        // Fills the buffer up to exactly one piece. With 1,000,000 bytes gathered, the first
        // 48,576 of 100,000 new ones complete the piece of 1,048,576, which is written; the other
        // 51,424 stay gathered.
        const std::size_t take = std::min(size, kPiece - m_gathered);
        std::copy_n(data, take, m_gather.get() + m_gathered);
        m_gathered += take;
        data += take;
        size -= take;
        if (m_gathered == kPiece)
            flushGathered();
    }
}

void Journal::rewind(std::uint64_t offset) noexcept {
    while (!m_parts.empty() && m_parts.back().offset >= offset)
        m_parts.pop_back();
    m_partOpen = false;
    // The cut lies in the buffer, so the file needs no change. With m_size at 1,048,576 and 500
    // bytes gathered, an offset of 1,048,676 keeps the first 100 of them.
    if (offset >= m_size) {
        m_gathered = static_cast<std::size_t>(std::min<std::uint64_t>(m_gathered, offset - m_size));
        return;
    }
    m_gathered = 0;
    m_size = offset;
    if (::ftruncate(m_file.fd.get(), static_cast<off_t>(offset)) != 0) {
        // What lies beyond is never read: the sizes are kept here.
    }
}

// The tail goes behind the content, and m_size is not moved past it: it remains the end of the
// content and is stored as the start of the records. Nothing may be appended after this, as it
// would overwrite the records.
void Journal::complete() {
    endPart();
    flushGathered();
    std::string tail;
    for (const JournalPart& part : m_parts) {
        Put64(tail, part.device);
        Put64(tail, part.inode);
        Put64(tail, part.size);
        Put64(tail, part.offset);
        Put64(tail, part.length);
        Put64(tail, part.checksum);
        Put32(tail, static_cast<std::uint32_t>(part.path.size()));
        tail += part.path;
    }
    const std::size_t recordsEnd = tail.size();
    Put64(tail, m_size);
    Put32(tail, static_cast<std::uint32_t>(m_parts.size()));
    Put32(tail, kVersion);
    Put64(tail, ChecksumOfBytes(tail.substr(0, recordsEnd + 16)));
    tail.append(kMagic, 8);
    int err = 0;
    // The cut to the exact length matters after a rewind() whose own cut failed: ReadRecords looks
    // for the footer at the very end of the file.
    if (!WriteAllAt(m_file.fd.get(), reinterpret_cast<const std::uint8_t*>(tail.data()),
                    tail.size(), static_cast<off_t>(m_size), err) ||
        ::ftruncate(m_file.fd.get(), static_cast<off_t>(m_size + tail.size())) != 0)
        fail(err != 0 ? err : errno);
    // Flushed whole, then named, then the name flushed: only now may a file be overwritten.
    if (const int nerr = NameTrustedFile(m_folderFd.get(), m_file, m_name, m_onSignal))
        fail(nerr);
    // From here on discard() has a name to remove; before, closing the descriptor was enough.
    m_named = true;
}

// Reads the file alone, not the bytes still gathered, so the content is there in full only after
// complete().
ssize_t Journal::read(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
    return ReadAllAt(m_file.fd.get(), data, size, static_cast<off_t>(offset));
}

// Reads the whole part again and compares it with the checksum taken while it was appended. An
// offset where no part begins gives false, which keeps overwriteFromJournal() from starting.
bool Journal::partIntact(std::uint64_t offset) const {
    for (const JournalPart& part : m_parts)
        if (part.offset == offset)
            return ContentMatches(m_file.fd.get(), part);
    return false;
}

void Journal::remove() {
    if (m_removed)
        return;
    m_onSignal.release();
    const int err = RemoveTrustedFile(m_folderFd.get(), m_name, m_file.fd.get());
    if (err != 0 && StillNamed(m_folderFd.get(), m_name, m_file.fd.get())) {
        // The name cannot go (a folder where nothing may be removed): the file is whole, and no
        // copy of its content (plain text after a decryption) stays readable under the name.
        // Emptied, it still proves nothing, and the message names it.
        if (::ftruncate(m_file.fd.get(), 0) != 0 || ::fsync(m_file.fd.get()) != 0) {
            // Named all the same: the message says it stayed.
        }
    }
    // Thrown also when the name turned out to be gone already. InPlaceFile::finish has set its
    // stage to Done before it calls this, so the error speaks of the journal alone and the file
    // still counts as finished.
    if (err != 0) {
        m_kept = true; // nothing more to try here: the message names it
        const int code = IoErrorCodeFromErrno(err, m_path);
        throw EInOutError(code, Filled(Tr("Das Journal „%1“ ließ sich nicht entfernen (%2)"),
                                       {m_path, IoErrorText(code)}));
    }
    m_removed = true;
}

} // namespace tolvaran
