#include "engine/BatchRecord.h"

#include "engine/Fd.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/Translate.h"
#include "engine/TrustedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvaran {

namespace {

constexpr char kMagic[8] = {'T', 'O', 'L', 'V', 'B', 'T', 'C', 'H'};
constexpr std::size_t kBlockStart = 16;
// Records of more than this are no record of ours.
constexpr std::uint64_t kRecordMax = std::uint64_t{64} << 20;

std::string Joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// The exact name of the record for the files of `folder` (`resolved`: its real path already, as
// the folder of a resolved file is); empty when the folder is gone.
std::string RecordName(const std::string& folder, bool resolved) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return {};
    const std::string real = resolved ? folder : ResolvePath(folder);
    return NameElsewhere(st.st_dev, st.st_ino, NameOf(real.empty() ? folder : real), kBatchSuffix);
}

std::string BlockBytes(const std::vector<JournalFile>& files, BatchDirection direction) {
    std::string out(kMagic, 8);
    PutNumber(out, files.size(), 4);
    PutNumber(out, direction == BatchDirection::Encrypt ? 1 : 2, 4);
    for (const JournalFile& file : files)
        PutJournalFile(out, file);
    PutNumber(out, ChecksumOf(out), 8);
    return out;
}

// The files of the valid blocks, and where they end.
std::vector<CodedFile> ReadBlocks(int fd, std::uint64_t& validEnd) {
    std::vector<CodedFile> files;
    validEnd = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kRecordMax)
        return files;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (ReadAllAt(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return files;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::uint64_t at = 0;
    while (bytes.size() - at >= kBlockStart + 8) {
        const std::uint8_t* p = data + at;
        if (std::memcmp(p, kMagic, 8) != 0)
            break;
        const std::uint64_t count = GetNumber(p + 8, 4);
        const std::uint64_t direction = GetNumber(p + 12, 4);
        std::uint64_t left = bytes.size() - at - kBlockStart;
        p += kBlockStart;
        std::vector<CodedFile> block;
        bool whole = direction == 1 || direction == 2;
        for (std::uint64_t i = 0; whole && i < count; ++i) {
            CodedFile file;
            file.direction = direction == 1 ? BatchDirection::Encrypt : BatchDirection::Decrypt;
            whole = GetJournalFile(p, left, file.state);
            block.push_back(std::move(file));
        }
        const auto length = static_cast<std::uint64_t>(p - (data + at));
        if (!whole || left < 8 ||
            ChecksumOf(bytes.substr(static_cast<std::size_t>(at),
                                    static_cast<std::size_t>(length))) != GetNumber(p, 8))
            break;
        files.insert(files.end(), block.begin(), block.end());
        at += length + 8;
        validEnd = at;
    }
    return files;
}

bool StillAsRecorded(const CodedFile& coded) {
    struct stat now {};
    return ::lstat(coded.state.path.c_str(), &now) == 0 && HasState(now, coded.state);
}

// The whole record for `files`, one block per direction.
std::string RecordBytes(const std::vector<CodedFile>& files) {
    std::string bytes;
    for (const BatchDirection direction : {BatchDirection::Encrypt, BatchDirection::Decrypt}) {
        std::vector<JournalFile> block;
        for (const CodedFile& coded : files)
            if (coded.direction == direction)
                block.push_back(coded.state);
        if (!block.empty())
            bytes += BlockBytes(block, direction);
    }
    return bytes;
}

// Opens the record of `folder` in `place`, locked; Missing when there is none.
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

} // namespace

std::vector<std::string> BatchRecordPlaces() {
    return OwnPlaces(false);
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
        for (const std::string& place : OwnPlaces(true)) {
            Fd placeFd;
            TrustedOpen record = OpenRecord(place, name, placeFd);
            std::uint64_t before = 0;
            if (record.state == TrustedOpen::State::Trusted) {
                // Left by an interrupted batch: what it says of files still as it says stays.
                std::uint64_t end = 0;
                std::vector<CodedFile> files = ReadBlocks(record.fd.get(), end);
                std::erase_if(files,
                              [](const CodedFile& coded) { return !StillAsRecorded(coded); });
                const std::string bytes = RecordBytes(files);
                if (!WriteAt(record.fd.get(), bytes, 0))
                    continue;
                before = bytes.size();
            } else if (record.state == TrustedOpen::State::Missing) {
                // Named and its name on the disk before the first file is noted, with the
                // place's own name in the folder above (the cache folder may be new).
                SignalCleanup none;
                record.fd.reset(CreateTrustedFile(placeFd.get(), name, none));
                none.release(); // a batch that is ended by a signal leaves its record on purpose
                if (record.fd.get() < 0)
                    continue;
                if (FlushFolderOf(place) != 0) {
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
            m_kept.push_back({place, name, before});
            return true;
        }
    } catch (...) {
        // No memory for a name: the batch goes on without its record.
    }
    return false;
}

void BatchRecords::add(const std::string& folder, const std::vector<JournalFile>& coded) noexcept {
    if (m_direction == BatchDirection::None || coded.empty())
        return;
    if (folder != m_folder) {
        leave();
        if (!open(folder))
            return;
    }
    try {
        const std::string block = BlockBytes(coded, m_direction);
        if (WriteAt(m_fd.get(), block, m_end))
            m_end += block.size();
    } catch (...) {
        // As above: without memory the record stays as it was.
    }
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
    const std::string real = ResolvePath(file);
    const std::string name = RecordName(FolderOf(real.empty() ? file : real), !real.empty());
    if (name.empty())
        return std::nullopt;
    for (const std::string& place : BatchRecordPlaces()) {
        if (!NameTaken(place, name))
            continue;
        Fd placeFd;
        TrustedOpen record = OpenRecord(place, name, placeFd);
        if (record.state != TrustedOpen::State::Trusted)
            continue; // a batch at work holds the file itself; anything else is not ours
        std::uint64_t end = 0;
        const std::vector<CodedFile> files = ReadBlocks(record.fd.get(), end);
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            if (HasState(st, it->state))
                return *it;
    }
    return std::nullopt;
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
    const std::string real = ResolvePath(file);
    const std::string name = RecordName(FolderOf(real.empty() ? file : real), !real.empty());
    for (const std::string& place : BatchRecordPlaces()) {
        if (!NameTaken(place, name))
            continue;
        Fd placeFd;
        TrustedOpen record = OpenRecord(place, name, placeFd);
        if (record.state != TrustedOpen::State::Trusted)
            continue;
        std::uint64_t end = 0;
        std::vector<CodedFile> files = ReadBlocks(record.fd.get(), end);
        const auto before = files.size();
        // The file itself, and whatever no longer is as the record says.
        std::erase_if(files, [&](const CodedFile& coded) {
            return (coded.state.device == st.st_dev && coded.state.inode == st.st_ino) ||
                   !StillAsRecorded(coded);
        });
        if (files.size() == before)
            continue;
        bool done = false;
        if (files.empty()) {
            done = RemoveTrustedFile(placeFd.get(), name, record.fd.get()) == 0;
        } else {
            done = WriteAt(record.fd.get(), RecordBytes(files), 0);
        }
        if (!done) {
            problem = Filled(Tr("der Vermerk in „%1“ ließ sich nicht ändern"), Joined(place, name));
            return false;
        }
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
            record.files = ReadBlocks(open.fd.get(), end);
            std::erase_if(record.files,
                          [](const CodedFile& coded) { return !StillAsRecorded(coded); });
            // A record that speaks of no file as it is now has nothing left to say.
            if (record.files.empty()) {
                RemoveTrustedFile(placeFd.get(), name, open.fd.get());
                continue;
            }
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
