#include "engine/BatchRecord.h"

#include "engine/Checksum.h"
#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/Translate.h"
#include "engine/TrustedFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvaran {

namespace {

constexpr char kMagic[8] = {'T', 'O', 'L', 'V', 'B', 'A', 'T', '2'};
constexpr char kOldMagic[8] = {'T', 'O', 'L', 'V', 'B', 'T', 'C', 'H'};
constexpr std::size_t kBlockStart = 20;
constexpr std::size_t kOldBlockStart = 16;
// Lists of more than this are no list of ours.
constexpr std::uint64_t kRecordMax = std::uint64_t{64} << 20;

// The kinds of block.
constexpr int kAboutToCode = 1;
constexpr int kCoded = 2;
constexpr int kForgotten = 3;
constexpr int kRecovered = 4;

// The mark's samples: enough to tell a file coded once from one coded again or edited, few
// enough that a batch of thousands of small files reads each once.
constexpr std::uint64_t kSampleBytes = 4096;
constexpr std::uint64_t kSamples = 16;

std::string Joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// The exact name of the list for the files of `folder` (`resolved`: its real path already, as
// the folder of a resolved file is); empty when the folder is gone.
std::string RecordName(const std::string& folder, bool resolved) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return {};
    const std::string real = resolved ? folder : ResolvePath(folder);
    return NameElsewhere(st.st_dev, st.st_ino, NameOf(real.empty() ? folder : real), kBatchSuffix);
}

// The name of the list that speaks for `file` (a path as the user gave it).
std::string RecordNameFor(const std::string& file) {
    const std::string real = ResolvePath(file);
    return RecordName(FolderOf(real.empty() ? file : real), !real.empty());
}

std::uint32_t DirectionNumber(BatchDirection direction) {
    return direction == BatchDirection::Encrypt ? 1 : direction == BatchDirection::Decrypt ? 2 : 0;
}

std::string BlockBytes(int kind, BatchDirection direction, const std::vector<CodedFile>& files) {
    std::string out(kMagic, 8);
    PutNumber(out, static_cast<std::uint64_t>(kind), 4);
    PutNumber(out, DirectionNumber(direction), 4);
    PutNumber(out, files.size(), 4);
    for (const CodedFile& file : files) {
        PutNumber(out, file.device, 8);
        PutNumber(out, file.inode, 8);
        PutNumber(out, file.size, 8);
        PutNumber(out, file.mark, 8);
        PutNumber(out, file.path.size(), 4);
        out += file.path;
    }
    PutNumber(out, ChecksumOf(out), 8);
    return out;
}

// One entry of a list as read: what the latest block says of a file.
struct Entry {
    int kind = kCoded;
    CodedFile file;
};

// Reads one block of the current format at `at`; its length, or 0 when it is not whole.
std::uint64_t ReadBlock(const std::string& bytes, std::uint64_t at, std::vector<Entry>& out) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
    std::uint64_t left = bytes.size() - at;
    if (left < kBlockStart + 8)
        return 0;
    const auto kind = static_cast<int>(GetNumber(data + 8, 4));
    const std::uint64_t direction = GetNumber(data + 12, 4);
    const std::uint64_t count = GetNumber(data + 16, 4);
    if (kind < kAboutToCode || kind > kRecovered || direction > 2 ||
        (kind != kForgotten && direction == 0))
        return 0;
    const std::uint8_t* p = data + kBlockStart;
    left -= kBlockStart;
    std::vector<Entry> block;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (left < 36)
            return 0;
        Entry entry;
        entry.kind = kind;
        entry.file.device = GetNumber(p, 8);
        entry.file.inode = GetNumber(p + 8, 8);
        entry.file.size = GetNumber(p + 16, 8);
        entry.file.mark = GetNumber(p + 24, 8);
        const std::uint64_t length = GetNumber(p + 32, 4);
        p += 36;
        left -= 36;
        if (left < length)
            return 0;
        entry.file.path.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
        entry.file.direction = direction == 1 ? BatchDirection::Encrypt : BatchDirection::Decrypt;
        entry.file.byRecovery = kind == kRecovered;
        p += length;
        left -= length;
        block.push_back(std::move(entry));
    }
    const auto length = static_cast<std::uint64_t>(p - data);
    if (left < 8 || ChecksumOf(bytes.substr(static_cast<std::size_t>(at),
                                            static_cast<std::size_t>(length))) != GetNumber(p, 8))
        return 0;
    out.insert(out.end(), block.begin(), block.end());
    return length + 8;
}

// Reads one block of the previous format: its files count as coded while their times are
// exactly as it says, and are marked as they are now.
std::uint64_t ReadOldBlock(const std::string& bytes, std::uint64_t at, std::vector<Entry>& out) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
    std::uint64_t left = bytes.size() - at;
    if (left < kOldBlockStart + 8)
        return 0;
    const std::uint64_t count = GetNumber(data + 8, 4);
    const std::uint64_t direction = GetNumber(data + 12, 4);
    if (direction != 1 && direction != 2)
        return 0;
    const std::uint8_t* p = data + kOldBlockStart;
    left -= kOldBlockStart;
    std::vector<JournalFile> files;
    for (std::uint64_t i = 0; i < count; ++i) {
        JournalFile file;
        if (!GetJournalFile(p, left, file))
            return 0;
        files.push_back(std::move(file));
    }
    const auto length = static_cast<std::uint64_t>(p - data);
    if (left < 8 || ChecksumOf(bytes.substr(static_cast<std::size_t>(at),
                                            static_cast<std::size_t>(length))) != GetNumber(p, 8))
        return 0;
    for (const JournalFile& file : files) {
        const Fd fd(::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !HasState(st, file))
            continue;
        if (std::optional<CodedFile> now = CodedFileOf(fd.get(), file.path)) {
            now->direction = direction == 1 ? BatchDirection::Encrypt : BatchDirection::Decrypt;
            out.push_back({kCoded, std::move(*now)});
        }
    }
    return length + 8;
}

// Every file the valid blocks of the list open on `fd` speak of, with what the latest block
// says, in the order they were first named; `validEnd` where the valid blocks end.
std::vector<Entry> ReadEntries(int fd, std::uint64_t& validEnd) {
    validEnd = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kRecordMax)
        return {};
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (ReadAllAt(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return {};
    std::vector<Entry> read;
    std::uint64_t at = 0;
    while (bytes.size() - at >= 8) {
        std::uint64_t length = 0;
        if (std::memcmp(bytes.data() + at, kMagic, 8) == 0)
            length = ReadBlock(bytes, at, read);
        else if (std::memcmp(bytes.data() + at, kOldMagic, 8) == 0)
            length = ReadOldBlock(bytes, at, read);
        if (length == 0)
            break;
        at += length;
        validEnd = at;
    }
    std::vector<Entry> entries;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> where;
    for (Entry& entry : read) {
        const auto key = std::make_pair(entry.file.device, entry.file.inode);
        const auto [it, fresh] = where.try_emplace(key, entries.size());
        if (fresh)
            entries.push_back(std::move(entry));
        else
            entries[it->second] = std::move(entry);
    }
    std::erase_if(entries, [](const Entry& entry) { return entry.kind == kForgotten; });
    for (Entry& entry : entries)
        if (entry.kind == kRecovered)
            entry.kind = kCoded; // entry.file.byRecovery tells them apart
    return entries;
}

// Whether the file the entry names is still as it says: coded, with the same mark; about to
// be coded, with the same size.
bool StillAsNoted(const Entry& entry) {
    const Fd fd(::open(entry.file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_dev != entry.file.device || st.st_ino != entry.file.inode ||
        static_cast<std::uint64_t>(st.st_size) != entry.file.size)
        return false;
    if (entry.kind != kCoded)
        return true;
    const std::optional<CodedFile> now = CodedFileOf(fd.get(), entry.file.path);
    return now && now->mark == entry.file.mark;
}

// Opens the list `name` in `place`, locked; Missing when there is none.
TrustedOpen OpenRecord(const std::string& place, const std::string& name, Fd& placeFd) {
    placeFd.reset(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (placeFd.get() < 0)
        return TrustedOpen();
    return OpenTrustedFile(placeFd.get(), name, Joined(place, name));
}

// Writes `bytes` at `at`, cuts the file there and makes it durable.
bool WriteAt(int fd, const std::string& bytes, std::uint64_t at) {
    int err = 0;
    return WriteAllAt(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                      static_cast<off_t>(at), err) &&
           ::ftruncate(fd, static_cast<off_t>(at + bytes.size())) == 0 && ::fdatasync(fd) == 0;
}

// Appends a block of `kind` to the list open on `fd`, after its valid blocks.
bool AppendBlock(int fd, int kind, BatchDirection direction, const std::vector<CodedFile>& files) {
    std::uint64_t end = 0;
    ReadEntries(fd, end);
    return WriteAt(fd, BlockBytes(kind, direction, files), end);
}

// The list that speaks for a file, opened and locked, with its entries.
struct OpenList {
    std::string place;
    std::string name;
    Fd placeFd;
    TrustedOpen record;
    std::vector<Entry> entries;
};

// A list in use by a batch at work is returned locked, without entries; a name that holds
// nothing of ours is passed by, as a batch passes it by when it makes its list.
std::optional<OpenList> ListOf(const std::string& file) {
    const std::string name = RecordNameFor(file);
    if (name.empty())
        return std::nullopt;
    for (const std::string& place : BatchRecordPlaces()) {
        if (!NameTaken(place, name))
            continue;
        OpenList list;
        list.place = place;
        list.name = name;
        list.record = OpenRecord(place, name, list.placeFd);
        if (list.record.state == TrustedOpen::State::Locked)
            return list;
        if (list.record.state != TrustedOpen::State::Trusted)
            continue;
        std::uint64_t end = 0;
        list.entries = ReadEntries(list.record.fd.get(), end);
        return list;
    }
    return std::nullopt;
}

} // namespace

std::optional<CodedFile> CodedFileOf(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    CodedFile file;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.path = path;
    Checksum sum;
    std::array<std::uint8_t, kSampleBytes> block{};
    // The whole of a small file block by block; of a larger one, its first block, its last,
    // and blocks evenly between.
    const bool whole = file.size <= kSampleBytes * kSamples;
    const std::uint64_t samples = whole ? (file.size + kSampleBytes - 1) / kSampleBytes : kSamples;
    const std::uint64_t last = whole ? 0 : file.size - kSampleBytes;
    constexpr std::uint64_t kGaps = kSamples - 1;
    for (std::uint64_t i = 0; i < samples; ++i) {
        const std::uint64_t at =
            whole ? i * kSampleBytes : last / kGaps * i + last % kGaps * i / kGaps;
        const auto want = static_cast<std::size_t>(std::min(kSampleBytes, file.size - at));
        if (ReadAllAt(fd, block.data(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want))
            return std::nullopt;
        sum.add(block.data(), want);
    }
    file.mark = sum.value();
    return file;
}

std::vector<std::string> BatchRecordPlaces() {
    return OwnPlaces(false);
}

BatchDirection BatchDirectionOf(bool encrypt) {
    return encrypt ? BatchDirection::Encrypt : BatchDirection::Decrypt;
}

BatchRecords::~BatchRecords() {
    leave();
    for (const Kept& kept : m_kept) {
        Fd placeFd;
        TrustedOpen record = OpenRecord(kept.place, kept.name, placeFd);
        if (record.state != TrustedOpen::State::Trusted)
            continue; // taken over by another batch: it keeps what is there
        if (kept.before == 0)
            RemoveTrustedFile(placeFd.get(), kept.name, record.fd.get());
        else if (::ftruncate(record.fd.get(), static_cast<off_t>(kept.before)) == 0)
            ::fdatasync(record.fd.get());
    }
}

bool BatchRecords::open(const std::string& folder) noexcept {
    try {
        const std::string name = RecordName(folder, false);
        if (name.empty())
            return false;
        // The cache folder and its own folder, when they are made now, are names to flush too.
        const std::vector<std::string> known = OwnPlaces(false);
        const std::string cache = known.size() > 1 ? known.front() : std::string();
        struct stat st {};
        const bool cacheWas = cache.empty() || ::stat(cache.c_str(), &st) == 0;
        const bool parentWas = cache.empty() || ::stat(FolderOf(cache).c_str(), &st) == 0;
        for (const std::string& place : OwnPlaces(true)) {
            Fd placeFd;
            TrustedOpen record = OpenRecord(place, name, placeFd);
            std::uint64_t before = 0;
            if (record.state == TrustedOpen::State::Trusted) {
                // Left by an interrupted batch: what it says stays; a block cut short goes.
                ReadEntries(record.fd.get(), before);
                if (!WriteAt(record.fd.get(), {}, before))
                    continue;
            } else if (record.state == TrustedOpen::State::Missing) {
                // Named and its name on the disk before the first file is noted, with the
                // place's own name in the folder above (the cache folder may be new).
                SignalCleanup none;
                record.fd.reset(CreateTrustedFile(placeFd.get(), name, none));
                none.release(); // a batch that is ended by a signal leaves its list on purpose
                if (record.fd.get() < 0)
                    continue;
                const bool durable =
                    ::fsync(placeFd.get()) == 0 &&
                    (place != cache || ((cacheWas || FlushFolderOf(cache) == 0) &&
                                        (parentWas || FlushFolderOf(FolderOf(cache)) == 0)));
                if (!durable) {
                    // A list whose name may be lost protects nothing: the next place.
                    RemoveTrustedFile(placeFd.get(), name, record.fd.get());
                    continue;
                }
            } else {
                continue; // in use by another batch, or not ours
            }
            m_folder = folder;
            m_folderFd = std::move(placeFd);
            m_fd = std::move(record.fd);
            m_end = before;
            // Met again after another folder: what it held before this batch stays the mark.
            if (std::none_of(m_kept.begin(), m_kept.end(), [&](const Kept& kept) {
                    return kept.place == place && kept.name == name;
                }))
                m_kept.push_back({place, name, before});
            return true;
        }
    } catch (...) {
        // No memory for a name: the batch goes on without its list.
    }
    return false;
}

bool BatchRecords::append(int kind, const std::vector<CodedFile>& files) noexcept {
    try {
        const std::string block = BlockBytes(kind, m_direction, files);
        if (!WriteAt(m_fd.get(), block, m_end))
            return false;
        m_end += block.size();
        return true;
    } catch (...) {
        return false; // without memory the list stays as it was
    }
}

void BatchRecords::expect(const std::string& folder,
                          const std::vector<JournalFile>& files) noexcept {
    if (m_direction == BatchDirection::None || files.empty())
        return;
    if (folder != m_folder) {
        leave();
        if (!open(folder))
            return;
    }
    try {
        std::vector<CodedFile> about;
        for (const JournalFile& file : files)
            about.push_back({file.device, file.inode, file.size, 0, file.path, m_direction});
        if (!append(kAboutToCode, about))
            leave(); // a list that does not name them cannot speak for them
    } catch (...) {
        leave();
    }
}

bool BatchRecords::add(const std::string& folder, const std::vector<CodedFile>& coded) noexcept {
    if (m_direction == BatchDirection::None || coded.empty())
        return true;
    if (folder != m_folder) {
        leave();
        if (!open(folder))
            return true;
    }
    return append(kCoded, coded);
}

void BatchRecords::leave() noexcept {
    m_fd.reset();
    m_folderFd.reset();
    m_folder.clear();
}

std::optional<CodedFile> CodedByInterruptedBatch(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const std::optional<OpenList> list = ListOf(file);
    if (!list || list->record.state != TrustedOpen::State::Trusted)
        return std::nullopt; // a batch at work holds the file itself; anything else is not ours
    for (const Entry& entry : list->entries)
        if (entry.kind == kCoded && entry.file.device == st.st_dev &&
            entry.file.inode == st.st_ino &&
            entry.file.size == static_cast<std::uint64_t>(st.st_size)) {
            // Its bytes decide, read through the file that was looked at.
            const Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            struct stat now {};
            if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0 || now.st_dev != st.st_dev ||
                now.st_ino != st.st_ino)
                return std::nullopt;
            const std::optional<CodedFile> read = CodedFileOf(fd.get(), entry.file.path);
            if (read && read->mark == entry.file.mark)
                return entry.file;
        }
    return std::nullopt;
}

bool NoteRecoveredFile(int fd, const std::string& path, std::uint64_t startSize,
                       BatchDirection direction, std::string& problem) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return true;
    std::optional<OpenList> list = ListOf(path);
    if (!list)
        return true;
    bool noted = false;
    if (list->record.state == TrustedOpen::State::Trusted) {
        const auto about =
            std::find_if(list->entries.begin(), list->entries.end(), [&](const Entry& e) {
                return e.file.device == st.st_dev && e.file.inode == st.st_ino &&
                       e.file.size == startSize &&
                       (direction == BatchDirection::None || e.file.direction == direction);
            });
        if (about == list->entries.end())
            return true; // not a file of the batch that the list speaks for
        const std::optional<CodedFile> coded = CodedFileOf(fd, path);
        noted = coded &&
                AppendBlock(list->record.fd.get(), kRecovered, about->file.direction, {*coded});
    }
    if (!noted) {
        problem = Filled(Tr("der Vermerk in „%1“ ließ sich nicht ändern"),
                         Joined(list->place, list->name));
        return false;
    }
    return true;
}

bool InterruptedBatchesLeft() {
    for (const std::string& place : BatchRecordPlaces()) {
        Fd placeFd(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (placeFd.get() >= 0 && !NamesEndingIn(placeFd.get(), kBatchSuffix).empty())
            return true;
    }
    return false;
}

bool ForgetCodedFile(const std::string& file, std::string& problem) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return true;
    std::optional<OpenList> list = ListOf(file);
    if (!list || list->record.state != TrustedOpen::State::Trusted)
        return true;
    const auto isFile = [&](const Entry& entry) {
        return entry.file.device == st.st_dev && entry.file.inode == st.st_ino;
    };
    const auto noted = std::find_if(list->entries.begin(), list->entries.end(), isFile);
    if (noted == list->entries.end() || noted->file.byRecovery)
        return true;
    // The list goes when it speaks of nothing else as it is now.
    const bool done =
        std::all_of(list->entries.begin(), list->entries.end(),
                    [&](const Entry& entry) { return isFile(entry) || !StillAsNoted(entry); })
            ? RemoveTrustedFile(list->placeFd.get(), list->name, list->record.fd.get()) == 0
            : AppendBlock(
                  list->record.fd.get(), kForgotten, BatchDirection::None,
                  {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0,
                    0, file, BatchDirection::None}});
    if (!done) {
        problem = Filled(Tr("der Vermerk in „%1“ ließ sich nicht ändern"),
                         Joined(list->place, list->name));
        return false;
    }
    return true;
}

std::vector<FoundBatchRecord> BatchRecordsIn(const std::string& place) {
    std::vector<FoundBatchRecord> found;
    Fd placeFd(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (placeFd.get() < 0)
        return found;
    for (const std::string& name : NamesEndingIn(placeFd.get(), kBatchSuffix)) {
        FoundBatchRecord record;
        record.path = Joined(place, name);
        TrustedOpen open = OpenTrustedFile(placeFd.get(), name, record.path);
        if (open.state == TrustedOpen::State::Missing)
            continue;
        if (open.state == TrustedOpen::State::Trusted) {
            std::uint64_t end = 0;
            std::vector<Entry> entries = ReadEntries(open.fd.get(), end);
            std::erase_if(entries, [](const Entry& entry) { return !StillAsNoted(entry); });
            // A list that speaks of no file as it is now has nothing left to say.
            if (entries.empty()) {
                RemoveTrustedFile(placeFd.get(), name, open.fd.get());
                continue;
            }
            for (Entry& entry : entries)
                if (entry.kind == kCoded)
                    record.files.push_back(std::move(entry.file));
            // Files only about to be coded: their journals or records speak for them.
            if (record.files.empty())
                continue;
        } else {
            record.problem = open.state == TrustedOpen::State::Locked
                                 ? Tr("ein Lauf arbeitet gerade damit")
                                 : open.reason;
        }
        found.push_back(std::move(record));
    }
    return found;
}

std::string CodedBeforeMessage(const std::string& shownQuoted, const CodedFile& coded) {
    return Filled(coded.direction == BatchDirection::Encrypt
                      ? Tr("%1 wurde bei einem unterbrochenen Lauf schon ganz kodiert "
                           "(verschlüsselt)")
                      : Tr("%1 wurde bei einem unterbrochenen Lauf schon ganz kodiert "
                           "(entschlüsselt)"),
                  shownQuoted);
}

} // namespace tolvaran
