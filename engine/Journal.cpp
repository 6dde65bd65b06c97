#include "engine/Journal.h"

#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tolvaran {

namespace {

// Writes are gathered to this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Room kept free beyond the content: records, footer, the file system's own blocks.
constexpr std::uint64_t kMargin = std::uint64_t{1} << 20;
constexpr char kMagic[8] = {'T', 'O', 'L', 'V', 'J', 'R', 'N', 'L'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kFooter = 32;
// Records of more than this are no journal of ours.
constexpr std::uint64_t kRecordsMax = std::uint64_t{64} << 20;

// A folder of our own for journals: created 0700 when missing, used only when it is a real
// folder that belongs to us and nobody else may enter.
bool privateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? value : "";
}

// With `create`, ~/.cache is made when missing (a look-up creates nothing).
std::string cacheFolder(bool create = false) {
    std::string cache = environment("XDG_CACHE_HOME");
    if (cache.empty() && !environment("HOME").empty()) {
        cache = environment("HOME") + "/.cache";
        if (create)
            ::mkdir(cache.c_str(), 0700);
    }
    return cache.empty() ? cache : cache + "/tolvaran";
}

std::string temporaryFolder() {
    const std::string temporary = environment("TMPDIR");
    return temporary.empty() ? "/tmp" : temporary;
}

bool inMemory(const struct statfs& fs) {
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

// The folder where the file system holding `folder` is mounted.
std::string mountPointOf(const std::string& folder) {
    std::string at = folder;
    struct stat here {};
    if (::stat(at.c_str(), &here) != 0)
        return folder;
    while (at != "/") {
        const std::string up = FolderOf(at);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != here.st_dev)
            break;
        at = up;
    }
    return at;
}

void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t get(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t checksumOf(const std::string& bytes) {
    Checksum sum;
    sum.add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return sum.value();
}

} // namespace

void StartWriteback(int fd, std::uint64_t offset, std::size_t size) noexcept {
    // Only a hint: a system without it flushes everything at the fsync.
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
}

std::string ReadableSize(std::uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " Byte" : " Bytes");
    const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    std::uint64_t scale = 1000;
    while (unit < 4 && bytes >= scale * 1000) {
        scale *= 1000;
        ++unit;
    }
    // Tenths, rounded up: never less than is missing.
    const std::uint64_t tenths = (bytes * 10 + scale - 1) / scale;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += ',';
        text += static_cast<char>('0' + tenths % 10);
    }
    text += ' ';
    text += units[unit];
    return text;
}

std::vector<std::string> JournalPlaces(const std::string& file) {
    std::vector<std::string> places{FolderOf(file)};
    const std::string cache = cacheFolder();
    if (!cache.empty())
        places.push_back(cache);
    places.push_back(temporaryFolder());
    return places;
}

bool ReadJournalRecords(int fd, std::vector<JournalPart>& parts) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kFooter)
        return false;
    const auto total = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t footer[kFooter];
    if (ReadAllAt(fd, footer, kFooter, static_cast<off_t>(total - kFooter)) !=
            static_cast<ssize_t>(kFooter) ||
        std::memcmp(footer + 24, kMagic, 8) != 0 || get(footer + 12, 4) != kVersion)
        return false;
    const std::uint64_t recordsAt = get(footer, 8);
    const std::uint64_t count = get(footer + 8, 4);
    if (recordsAt > total - kFooter || total - kFooter - recordsAt > kRecordsMax)
        return false;
    std::string records(total - kFooter - recordsAt, '\0');
    if (!records.empty() &&
        ReadAllAt(fd, records.data(), records.size(), static_cast<off_t>(recordsAt)) !=
            static_cast<ssize_t>(records.size()))
        return false;
    std::string summed = records;
    summed.append(reinterpret_cast<const char*>(footer), 16);
    if (checksumOf(summed) != get(footer + 16, 8))
        return false;
    parts.clear();
    const auto* p = reinterpret_cast<const std::uint8_t*>(records.data());
    std::size_t left = records.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (left < 52)
            return false;
        JournalPart part;
        part.device = get(p, 8);
        part.inode = get(p + 8, 8);
        part.size = get(p + 16, 8);
        part.offset = get(p + 24, 8);
        part.length = get(p + 32, 8);
        part.checksum = get(p + 40, 8);
        const std::uint64_t pathLength = get(p + 48, 4);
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

Journal::Journal(const std::string& forPath, std::uint64_t room, bool forMany)
    : m_for(forPath), m_gather(std::make_unique_for_overwrite<std::uint8_t[]>(kPiece)) {
    const std::string real = ResolvePath(forPath);
    const std::string file = real.empty() ? forPath : real;
    const std::string name(NameOf(file).substr(0, 180));
    struct stat st {};
    struct statfs fileFs {};
    if (::stat(file.c_str(), &st) != 0 || ::statfs(file.c_str(), &fileFs) != 0)
        fail(errno);
    const std::string id = std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-";
    const std::vector<std::string> places = JournalPlaces(file);
    const std::string cache = cacheFolder(); // none without HOME and XDG_CACHE_HOME
    int besideErr = 0;
    std::string shortOf; // the first place that was refused for want of room
    std::uint64_t missing = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::string& folder = places[i];
        if (i > 0 && folder == cache) {
            cacheFolder(true); // ~/.cache too, when missing
            if (!privateFolder(folder))
                continue;
        }
        struct statfs fs {};
        struct statvfs vfs {};
        if (::statfs(folder.c_str(), &fs) != 0 || ::statvfs(folder.c_str(), &vfs) != 0) {
            if (i == 0)
                besideErr = errno;
            continue;
        }
        // A copy in memory would not survive the power cut that the journal is for.
        if (inMemory(fs) && !inMemory(fileFs))
            continue;
        if (i == 0 && ::access(folder.c_str(), W_OK | X_OK) != 0) {
            besideErr = errno;
            continue;
        }
        const std::uint64_t blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
        const std::uint64_t free = blocks * vfs.f_frsize;
        if (free < room + kMargin) {
            if (shortOf.empty()) {
                shortOf = mountPointOf(folder);
                missing = room + kMargin - free;
            }
            continue;
        }
        if (createIn(folder, i == 0 ? "." + name : id + name))
            return;
        if (i == 0)
            besideErr = errno;
    }
    if (!shortOf.empty())
        throw EInOutError(IoCode::NoSpace, "Für das Kodieren an Ort und Stelle fehlen " +
                                               ReadableSize(missing) + " freier Platz auf „" +
                                               shortOf + "“ (für eine Kopie der " +
                                               (forMany ? "Dateien" : "Datei") + ")");
    fail(besideErr != 0 ? besideErr : EACCES);
}

bool Journal::createIn(const std::string& folder, const std::string& name) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    const auto nameFor = [&name](int attempt) {
        return attempt == 0 ? name + kJournalSuffix : name + '.' + RandomSuffix() + kJournalSuffix;
    };
    const int fd =
        CreateRemovedOnSignalUnderFreeName(folderFd, nameFor, O_RDWR, 0600, m_onSignal, m_name);
    if (fd >= 0) {
        m_folderFd = folderFd;
        m_fd = fd;
        m_path = folder == "/" ? std::string() : folder;
        m_path += '/';
        m_path += m_name;
        return true;
    }
    const int err = errno;
    ::close(folderFd);
    errno = err;
    return false;
}

Journal::~Journal() {
    if (!m_kept && !m_removed && m_fd >= 0) {
        // A failed run: what it wrote is of no use, and may be plain text.
        if (::ftruncate(m_fd, 0) != 0) {
            // The removal below still takes it away.
        }
        ::unlinkat(m_folderFd, m_name.c_str(), 0);
    }
    m_onSignal.release(); // before the folder it names is closed
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

void Journal::fail(int err) const {
    throw EInOutError(IoErrorCodeFromErrno(err, m_for));
}

void Journal::flushGathered() {
    int err = 0;
    if (m_gathered > 0 &&
        !WriteAllAt(m_fd, m_gather.get(), m_gathered, static_cast<off_t>(m_size), err))
        fail(err);
    if (m_gathered == kPiece) // a last, shorter piece goes with the flush that follows
        StartWriteback(m_fd, m_size, m_gathered);
    m_size += m_gathered;
    m_gathered = 0;
}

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
    if (!m_partOpen)
        return;
    m_parts.back().length = size() - m_parts.back().offset;
    m_parts.back().checksum = m_checksum.value();
    m_partOpen = false;
}

void Journal::append(const std::uint8_t* data, std::size_t size) {
    if (m_partOpen)
        m_checksum.add(data, size);
    while (size > 0) {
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
    if (offset >= m_size) {
        m_gathered = static_cast<std::size_t>(std::min<std::uint64_t>(m_gathered, offset - m_size));
        return;
    }
    m_gathered = 0;
    m_size = offset;
    if (::ftruncate(m_fd, static_cast<off_t>(offset)) != 0) {
        // What lies beyond is never read: the sizes are kept here.
    }
}

void Journal::complete(Durability durability) {
    endPart();
    flushGathered();
    std::string tail;
    for (const JournalPart& part : m_parts) {
        put64(tail, part.device);
        put64(tail, part.inode);
        put64(tail, part.size);
        put64(tail, part.offset);
        put64(tail, part.length);
        put64(tail, part.checksum);
        put32(tail, static_cast<std::uint32_t>(part.path.size()));
        tail += part.path;
    }
    const std::size_t recordsEnd = tail.size();
    put64(tail, m_size);
    put32(tail, static_cast<std::uint32_t>(m_parts.size()));
    put32(tail, kVersion);
    put64(tail, checksumOf(tail.substr(0, recordsEnd + 16)));
    tail.append(kMagic, 8);
    int err = 0;
    if (!WriteAllAt(m_fd, reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size(),
                    static_cast<off_t>(m_size), err) ||
        ::ftruncate(m_fd, static_cast<off_t>(m_size + tail.size())) != 0)
        fail(err != 0 ? err : errno);
    if (durability == Durability::FlushNow) {
        if (::fsync(m_fd) != 0 || ::fsync(m_folderFd) != 0)
            fail(errno);
    }
}

ssize_t Journal::read(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
    return ReadAllAt(m_fd, data, size, static_cast<off_t>(offset));
}

void Journal::remove() {
    if (m_removed)
        return;
    m_onSignal.release();
    int err = 0;
    if (::ftruncate(m_fd, 0) != 0 || ::fsync(m_fd) != 0 ||
        ::unlinkat(m_folderFd, m_name.c_str(), 0) != 0)
        err = errno;
    if (err == 0) {
        m_removed = true;
        if (::fsync(m_folderFd) != 0)
            err = errno;
    }
    if (err != 0) {
        m_kept = true; // nothing more to try here: the message names it
        const int code = IoErrorCodeFromErrno(err, m_path);
        throw EInOutError(code, "Das Journal „" + m_path + "“ ließ sich nicht entfernen (" +
                                    IoErrorText(code) + ")");
    }
}

} // namespace tolvaran
