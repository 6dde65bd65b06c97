#include "engine/HotZone.h"

#include "engine/BatchRecord.h"
#include "engine/Checksum.h"
#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/FileSystem.h"
#include "engine/InPlaceFile.h"
#include "engine/Journal.h"
#include "engine/Paths.h"
#include "engine/RunSignals.h"
#include "engine/Translate.h"
#include "engine/TrustedFile.h"
#include "engine/WorkBuffer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvaran {

namespace {

constexpr std::uint64_t kSector = 512;
// The header's fields and their checksum lie in the record's first bytes, in every version.
constexpr std::size_t kHeader = 512;
// Version 2 gives the header a 4 KiB block of its own and starts each slot on a 4 KiB
// boundary: a device that writes whole 4 KiB blocks never rewrites the header with a slot.
// Version 1 (the previous release) put the first slot right after the header's 512 bytes; a
// record of it is still read, and finished in its own layout.
constexpr std::uint64_t kBlock = 4096;
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kVersionOne = 1;
constexpr char kMagic[8] = {'T', 'O', 'L', 'V', 'Z', 'O', 'N', 'E'};
constexpr std::size_t kHeaderUsed = 88; // the header's fields before its checksum
constexpr std::size_t kSlotFields = 48;
constexpr std::size_t kPathMax = 4096;
// A zone goes to the file in pieces of this size, each handed to the disk at once.
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Layouts beyond these are no record of ours.
constexpr std::uint64_t kZoneMax = std::uint64_t{1} << 30;
constexpr std::uint64_t kAheadMax = std::uint64_t{16} << 20;
// What a record checks after its zone, at the least: one byte more than the longest code has
// characters, so that every position of any code is proven there (see ZoneRecovery::finish).
constexpr std::uint64_t kAheadMin = std::uint64_t{64} << 10;

void Put(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

std::uint64_t Get(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t SumOf(const std::uint8_t* data, std::size_t size, std::uint64_t seed = 0) {
    Checksum sum;
    std::uint8_t seedBytes[8];
    Put(seedBytes, seed, 8);
    sum.add(seedBytes, 8);
    sum.add(data, size);
    return sum.value();
}

std::uint64_t SectorsIn(std::uint64_t bytes) {
    return (bytes + kSector - 1) / kSector;
}

// Appends one checksum per sector of `data` (the last one may be short).
void AddSectorSums(std::span<const std::uint8_t> data, std::vector<std::uint64_t>& sums) {
    for (std::size_t at = 0; at < data.size(); at += kSector) {
        const std::size_t n = std::min<std::size_t>(kSector, data.size() - at);
        Checksum sum;
        sum.add(data.data() + at, n);
        sums.push_back(sum.value());
    }
}

std::uint64_t SectorSum(const std::uint8_t* data, std::size_t size) {
    Checksum sum;
    sum.add(data, size);
    return sum.value();
}

// What the record says about its run and file; written once, before anything else.
struct Header {
    std::uint32_t version = kVersion;
    Direction direction = Direction::Encode;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    std::uint64_t zoneBytes = 0;
    std::uint64_t aheadBytes = 0;
    std::uint64_t checksum = 0; // set by encode() and decode()

    std::uint64_t slotBytes() const {
        const std::uint64_t used =
            kSlotFields + 8 * (SectorsIn(zoneBytes) + SectorsIn(aheadBytes)) + kPathMax;
        return (used + kBlock - 1) / kBlock * kBlock;
    }
    // The bytes before the first slot.
    std::uint64_t headerBytes() const { return version == kVersionOne ? kHeader : kBlock; }
    std::uint64_t slotAt(std::uint64_t sequence) const {
        return headerBytes() + (sequence % 2) * slotBytes();
    }

    std::array<std::uint8_t, kHeader> encode() {
        std::array<std::uint8_t, kHeader> b{};
        std::memcpy(b.data(), kMagic, 8);
        Put(&b[8], version, 4);
        Put(&b[12], direction == Direction::Encode ? 0 : 1, 4);
        Put(&b[16], device, 8);
        Put(&b[24], inode, 8);
        Put(&b[32], size, 8);
        Put(&b[40], static_cast<std::uint64_t>(modified.tv_sec), 8);
        Put(&b[48], static_cast<std::uint64_t>(modified.tv_nsec), 8);
        Put(&b[56], static_cast<std::uint64_t>(changed.tv_sec), 8);
        Put(&b[64], static_cast<std::uint64_t>(changed.tv_nsec), 8);
        Put(&b[72], zoneBytes, 8);
        Put(&b[80], aheadBytes, 8);
        checksum = SumOf(b.data(), kHeaderUsed);
        Put(&b[kHeaderUsed], checksum, 8);
        return b;
    }

    bool decode(const std::uint8_t* b) {
        const std::uint64_t read = Get(&b[8], 4);
        if (std::memcmp(b, kMagic, 8) != 0 || (read != kVersion && read != kVersionOne) ||
            Get(&b[12], 4) > 1 || SumOf(b, kHeaderUsed) != Get(&b[kHeaderUsed], 8))
            return false;
        version = static_cast<std::uint32_t>(read);
        direction = Get(&b[12], 4) == 0 ? Direction::Encode : Direction::Decode;
        device = Get(&b[16], 8);
        inode = Get(&b[24], 8);
        size = Get(&b[32], 8);
        modified.tv_sec = static_cast<time_t>(Get(&b[40], 8));
        modified.tv_nsec = static_cast<long>(Get(&b[48], 8));
        changed.tv_sec = static_cast<time_t>(Get(&b[56], 8));
        changed.tv_nsec = static_cast<long>(Get(&b[64], 8));
        zoneBytes = Get(&b[72], 8);
        aheadBytes = Get(&b[80], 8);
        checksum = Get(&b[kHeaderUsed], 8);
        return zoneBytes != 0 && zoneBytes % kSector == 0 && zoneBytes <= kZoneMax &&
               aheadBytes % kSector == 0 && aheadBytes <= kAheadMax;
    }
};

// One step of the run: the zone about to be overwritten and the sectors after it.
struct Slot {
    std::uint64_t sequence = 0;
    std::uint64_t zoneOffset = 0;
    std::uint64_t zoneLength = 0;
    std::uint64_t aheadLength = 0;
    std::vector<std::uint64_t> sums; // the zone's sectors, then those after it
    std::string path;

    // The slot's bytes: its checksum (which binds it to its header) first.
    std::vector<std::uint8_t> encode(const Header& header) const {
        const std::string shownPath = path.substr(0, kPathMax);
        std::vector<std::uint8_t> b(kSlotFields + 8 * sums.size() + shownPath.size());
        Put(&b[8], sequence, 8);
        Put(&b[16], zoneOffset, 8);
        Put(&b[24], zoneLength, 8);
        Put(&b[32], aheadLength, 8);
        Put(&b[40], shownPath.size(), 4);
        for (std::size_t i = 0; i < sums.size(); ++i)
            Put(&b[kSlotFields + 8 * i], sums[i], 8);
        std::memcpy(b.data() + kSlotFields + 8 * sums.size(), shownPath.data(), shownPath.size());
        Put(b.data(), SumOf(b.data() + 8, b.size() - 8, header.checksum), 8);
        return b;
    }

    // Reads the slot at its place in the record; false unless it is whole and fits the header.
    bool read(int fd, const Header& header, std::uint64_t at) {
        std::vector<std::uint8_t> b(header.slotBytes());
        if (ReadAllAt(fd, b.data(), b.size(), static_cast<off_t>(at)) !=
            static_cast<ssize_t>(b.size()))
            return false;
        sequence = Get(&b[8], 8);
        zoneOffset = Get(&b[16], 8);
        zoneLength = Get(&b[24], 8);
        aheadLength = Get(&b[32], 8);
        const std::uint64_t pathLength = Get(&b[40], 4);
        if (zoneOffset % header.zoneBytes != 0 || zoneOffset >= header.size ||
            zoneLength != std::min(header.zoneBytes, header.size - zoneOffset) ||
            aheadLength != std::min(header.aheadBytes, header.size - zoneOffset - zoneLength) ||
            pathLength > kPathMax)
            return false;
        const std::uint64_t count = SectorsIn(zoneLength) + SectorsIn(aheadLength);
        const std::uint64_t used = kSlotFields + 8 * count + pathLength;
        if (used > b.size() || SumOf(b.data() + 8, used - 8, header.checksum) != Get(b.data(), 8))
            return false;
        sums.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            sums[i] = Get(&b[kSlotFields + 8 * i], 8);
        path.assign(reinterpret_cast<const char*>(&b[kSlotFields + 8 * count]), pathLength);
        return true;
    }
};

// Where the record of `file` (links resolved) may lie, with its exact name there; the file's
// own folder first.
struct Place {
    std::string folder;
    std::string name;
};

std::vector<Place> PlacesOf(const std::string& file, const struct stat& st) {
    std::vector<Place> places;
    const std::vector<std::string> folders = JournalPlaces(file);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (std::any_of(places.begin(), places.end(),
                        [&](const Place& p) { return p.folder == folders[i]; }))
            continue;
        places.push_back(
            {folders[i], i == 0 ? NameBeside(NameOf(file), kZoneSuffix)
                                : NameElsewhere(st.st_dev, st.st_ino, NameOf(file), kZoneSuffix)});
    }
    return places;
}

std::string Joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

int OpenFolder(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// One step in another thread while the caller goes on; its result is an errno, or 0.
class InBackground {
  public:
    explicit InBackground(const std::function<int()>& step) {
        try {
            m_thread = std::thread([this, step] { m_err = step(); });
        } catch (const std::system_error&) {
            // No thread to be had (a memory or process limit): the step runs here, in turn.
            m_err = step();
        }
    }
    InBackground(const InBackground&) = delete;
    InBackground& operator=(const InBackground&) = delete;
    ~InBackground() { wait(); }
    int wait() {
        if (m_thread.joinable())
            m_thread.join();
        return m_err;
    }

  private:
    int m_err = 0;
    std::thread m_thread;
};

// The moving zone over one file whose record is open: from a zone on to the file's end.
class ZoneRun {
  public:
    ZoneRun(int fileFd, int recordFd, const Header& header, std::string path,
            const CodedSource& coded, const ZoneProgress& progress)
        : m_fileFd(fileFd), m_recordFd(recordFd), m_header(header), m_path(std::move(path)),
          m_coded(coded), m_progress(progress) {}

    // Codes the zones from `offset` on, numbering their slots from `sequence`. `beforeWrite`
    // runs once the first slot is durable, just before the file's first byte is written.
    // Throws EInOutError (errno-based, naming the file).
    void run(std::uint64_t offset, std::uint64_t sequence,
             const std::function<void()>& beforeWrite) {
        const std::size_t bufferBytes =
            static_cast<std::size_t>(m_header.zoneBytes + m_header.aheadBytes);
        // Mapped in huge pages where the system allows: their first touch costs a fraction
        // of the 4 KiB pages' faults, which took longer than coding the first zone.
        ByteBuffer buffers[2] = {ByteBuffer(bufferBytes), ByteBuffer(bufferBytes)};
        Slot slots[2];
        int current = 0;
        prepare(offset, sequence, buffers[current].data(), slots[current]);
        bool first = true;
        while (offset < m_header.size) {
            Slot& slot = slots[current];
            writeSlot(slot);
            // Signals wait from the slot to the zone's flush: they end the run between zones.
            SignalHold hold;
            if (first && beforeWrite)
                beforeWrite();
            first = false;
            const std::uint64_t next = offset + slot.zoneLength;
            {
                // The zone is written and flushed while the next one is read and coded.
                InBackground write([&] { return writeZone(buffers[current].data(), slot); });
                if (next < m_header.size)
                    prepare(next, sequence + 1, buffers[1 - current].data(), slots[1 - current]);
                if (const int err = write.wait())
                    fail(err);
            }
            if (m_progress)
                m_progress(next);
            offset = next;
            ++sequence;
            current = 1 - current;
        }
    }

  private:
    [[noreturn]] void fail(int err) const { throw SystemFailure(err, m_path); }

    // The coded bytes of the zone at `offset` and the sectors after it, and their checksums.
    void prepare(std::uint64_t offset, std::uint64_t sequence, std::uint8_t* buffer, Slot& slot) {
        slot.sequence = sequence;
        slot.zoneOffset = offset;
        slot.zoneLength = std::min(m_header.zoneBytes, m_header.size - offset);
        slot.aheadLength = std::min(m_header.aheadBytes, m_header.size - offset - slot.zoneLength);
        const auto total = static_cast<std::size_t>(slot.zoneLength + slot.aheadLength);
        m_coded(offset, std::span<std::uint8_t>(buffer, total));
        slot.sums.clear();
        AddSectorSums(std::span<const std::uint8_t>(buffer, total), slot.sums);
        slot.path = m_path;
    }

    void writeSlot(const Slot& slot) {
        const std::vector<std::uint8_t> bytes = slot.encode(m_header);
        int err = 0;
        if (!WriteAllAt(m_recordFd, bytes.data(), bytes.size(),
                        static_cast<off_t>(m_header.slotAt(slot.sequence)), err))
            fail(err);
        if (::fdatasync(m_recordFd) != 0)
            fail(errno);
    }

    // Plain calls, in the order a crash must respect: the zone's pieces, then its flush.
    int writeZone(const std::uint8_t* data, const Slot& slot) const {
        for (std::uint64_t done = 0; done < slot.zoneLength; done += kPiece) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, slot.zoneLength - done));
            int err = 0;
            if (!WriteAllAt(m_fileFd, data + done, n, static_cast<off_t>(slot.zoneOffset + done),
                            err))
                return err;
            StartWriteback(m_fileFd, slot.zoneOffset + done, n);
        }
        return ::fdatasync(m_fileFd) == 0 ? 0 : errno;
    }

    int m_fileFd;
    int m_recordFd;
    const Header& m_header;
    std::string m_path;
    const CodedSource& m_coded;
    const ZoneProgress& m_progress;
};

// A name in a run's messages: no control character in it reaches a terminal raw.
std::string Safe(const std::string& name) {
    return TerminalSafeName(name);
}

// Bytes of the file, from `offset` on.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Which positions of a code (byte j of the file meets position j mod its length) some bytes
// of the file meet. Linear in the bytes added, and no more work once every position is met.
class CodePositions {
  public:
    explicit CodePositions(std::size_t length) : m_met(length, 0) {}

    void add(std::uint64_t offset, std::uint64_t count) {
        const std::size_t length = m_met.size();
        if (m_count == length || count == 0)
            return;
        if (count >= length) {
            std::fill(m_met.begin(), m_met.end(), 1);
            m_count = length;
            return;
        }
        std::size_t p = static_cast<std::size_t>(offset % length);
        for (std::uint64_t i = 0; i < count; ++i) {
            m_count += m_met[p] == 0;
            m_met[p] = 1;
            if (++p == length)
                p = 0;
        }
    }

    // Whether every position met here is met in `other` too.
    bool within(const CodePositions& other) const {
        if (other.m_count == other.m_met.size())
            return true;
        for (std::size_t p = 0; p < m_met.size(); ++p)
            if (m_met[p] != 0 && other.m_met[p] == 0)
                return false;
        return true;
    }

  private:
    std::vector<std::uint8_t> m_met;
    std::size_t m_count = 0;
};

// "2 Sektoren (Bytes 1536 bis 2559) sind weder Klartext noch kodiert.": every damaged place,
// neighbours as one stretch.
std::string DamagedSectors(std::vector<ByteRange> damaged) {
    std::sort(damaged.begin(), damaged.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::string places;
    for (std::size_t i = 0; i < damaged.size();) {
        const std::uint64_t from = damaged[i].offset;
        std::uint64_t to = from + damaged[i].length;
        for (++i; i < damaged.size() && damaged[i].offset == to; ++i)
            to += damaged[i].length;
        places += places.empty() ? "" : ", ";
        // TRANSLATORS: the first and the last byte of a stretch of the file.
        places += Filled(Tr("%1 bis %2"), {std::to_string(from), std::to_string(to - 1)});
    }
    // TRANSLATORS: %1 sectors of the file, %2 the stretches of bytes they take.
    return Filled(TrN("%1 Sektor (Bytes %2) ist weder Klartext noch kodiert.",
                      "%1 Sektoren (Bytes %2) sind weder Klartext noch kodiert.", damaged.size()),
                  {std::to_string(damaged.size()), places});
}

} // namespace

namespace {

// An error's words, a full disk named as such, as the companion names it for any file.
std::string FullText(int code) {
    return code == IoCode::NoSpace ? Filled(Tr("%1 (Datenträger voll)"), IoErrorText(code))
                                   : IoErrorText(code);
}

} // namespace

std::string PartlyCodedByZone(const std::string& file, const ShowName& show) {
    // The command stands where no full stop or bracket of the sentence touches it: copied as
    // printed, it runs.
    return Filled(Tr("„%1“ ist nur zum Teil kodiert. %2 (fragt nach Code und Schlüssel-Tiefe)"),
                  {show(file), RecoverCommand(file, show)});
}

std::string CodeThroughHotZone(int fd, const std::string& path, Direction direction,
                               const CodedSource& coded, const ZoneProgress& progress,
                               const ZoneLayout& layout, const NoteWhole& noteWhole) {
    const auto failWith = [&](int err) { throw SystemFailure(err, path); };
    struct stat st {};
    std::optional<FileSystemAbilities> fileFs;
    if (::fstat(fd, &st) != 0 || !(fileFs = ReadAbilitiesOf(fd)))
        failWith(errno);
    Header header;
    header.direction = direction;
    header.device = st.st_dev;
    header.inode = st.st_ino;
    header.size = static_cast<std::uint64_t>(st.st_size);
    header.modified = st.st_mtim;
    header.changed = st.st_ctim;
    header.zoneBytes = std::max(kSector, layout.zoneBytes / kSector * kSector);
    header.aheadBytes = std::max(kAheadMin, layout.aheadBytes / kSector * kSector);
    if (header.size == 0)
        return {};
    // Before anything is written: a sparse file's holes need room on its file system, beside
    // the record when it lies there too.
    {
        struct statvfs vfs {};
        if (::fstatvfs(fd, &vfs) != 0)
            failWith(errno);
        RequireRoomForHoles(fd, path, BytesToAllocate(st, vfs.f_frsize),
                            kHeader + 2 * header.slotBytes(), false);
    }

    // The record: beside the file where its folder may be written, else in a place of ours.
    // Written whole without its name, then named (see TrustedFile.h): an empty or torn record
    // under the name is never one of a run's steps.
    SignalCleanup removeOnSignal;
    Fd folder;
    UnnamedTrustedFile record;
    std::string name;
    std::string recordPath;
    int err = EACCES;
    for (const Place& place : PlacesOf(path, st)) {
        if (place.folder != FolderOf(path)) {
            // The cache's own folder, when missing: its name reaches the disk with the record's.
            if (::mkdir(place.folder.c_str(), 0700) == 0 && FlushFolderOf(place.folder) != 0)
                continue;
        } else if (::access(place.folder.c_str(), W_OK | X_OK) != 0) {
            err = errno;
            continue;
        }
        const std::optional<FileSystemAbilities> fs = ReadAbilitiesOf(place.folder);
        if (!fs || (fs->inMemory && !fileFs->inMemory))
            continue;
        Fd at(OpenFolder(place.folder));
        if (at.get() < 0)
            continue;
        const auto taken = [&] {
            // Not ours, or left by a run that the checks before this one would have named.
            const TrustedOpen there = OpenTrustedFile(
                at.get(), place.name, TerminalSafeName(Joined(place.folder, place.name)));
            return EInOutError(
                IoCode::AccessDenied,
                there.problem.empty()
                    ? Filled(Tr("„%1“ ist schon vorhanden"), Safe(Joined(place.folder, place.name)))
                    : there.problem);
        };
        struct stat there {};
        if (::fstatat(at.get(), place.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            throw taken();
        if (!CreateUnnamedTrustedFile(at.get(), place.name, record)) {
            err = errno;
            continue;
        }
        const std::array<std::uint8_t, kHeader> bytes = header.encode();
        std::vector<std::uint8_t> whole(header.headerBytes() + 2 * header.slotBytes());
        std::copy(bytes.begin(), bytes.end(), whole.begin());
        int werr = 0;
        if (!WriteAllAt(record.fd.get(), whole.data(), whole.size(), 0, werr))
            failWith(werr);
        if (const int nerr = NameTrustedFile(at.get(), record, place.name, removeOnSignal)) {
            if (nerr == EEXIST)
                throw taken();
            failWith(nerr);
        }
        folder = std::move(at);
        name = place.name;
        recordPath = Joined(place.folder, place.name);
        break;
    }
    if (name.empty())
        failWith(err);

    // Until the file's first byte is written, a failure takes the record away again.
    const auto dropRecord = [&] {
        RemoveTrustedFile(folder.get(), name, record.fd.get());
        removeOnSignal.release();
    };

    SignalCleanup notice;
    bool written = false;
    const WriteClearedAttributes attributes = NoteWriteClearedAttributes(fd, st.st_mode);
    ZoneRun run(fd, record.fd.get(), header, path, coded, progress);
    try {
        run.run(0, 0, [&] {
            // The name must still lead to the file held since the checks, as for a journal's
            // overwrite.
            RefuseIfReplaced(path, st);
            // From here on the record is the way back to a whole file: it stays.
            notice = SignalCleanup::notice(Filled(Tr("Abgebrochen: %1."), PartlyCodedByZone(path)) +
                                           "\n");
            removeOnSignal.release();
            HoldIfEnding();
            written = true;
        });
    } catch (const EInOutError& e) {
        if (!written) {
            dropRecord();
            throw;
        }
        throw EPartlyCoded(e.code(), FullText(e.code()) + ". " +
                                         Filled(Tr("%1 (Aufzeichnung: „%2“)"),
                                                {PartlyCodedByZone(path), Safe(recordPath)}));
    } catch (...) {
        if (!written)
            dropRecord();
        throw;
    }
    // Every byte is coded and on the disk; what the writes took away comes back before the
    // record goes, so that a failure to flush it still leaves the record to say so.
    std::string note = RestoreWriteClearedAttributes(fd, attributes);
    int rerr = ::fsync(fd) == 0 ? 0 : errno; // the record stays while the file is not flushed
    if (rerr == 0 && noteWhole && !noteWhole()) {
        notice.release();
        return (note.empty() ? "" : note + "; ") +
               Filled(Tr("der Vermerk des Laufs ließ sich nicht schreiben; die Aufzeichnung „%1“ "
                         "bleibt"),
                      Safe(recordPath));
    }
    if (rerr == 0)
        rerr = RemoveTrustedFile(folder.get(), name, record.fd.get());
    if (rerr != 0) {
        notice.release();
        const int code = IoErrorCodeFromErrno(rerr, recordPath);
        if (note.empty())
            return Filled(Tr("kodiert, aber die Aufzeichnung „%1“ ließ sich nicht entfernen (%2)"),
                          {Safe(recordPath), IoErrorText(code)});
        // TRANSLATORS: %1 what else is wrong after coding ("kodiert, aber ...").
        return Filled(Tr("%1, und die Aufzeichnung „%2“ ließ sich nicht entfernen (%3)"),
                      {note, Safe(recordPath), IoErrorText(code)});
    }
    notice.release();
    return note;
}

// What recovery read from the record.
struct ZoneRecovery::Parsed {
    Header header;
    Slot slot;
};

ZoneRecovery::ZoneRecovery(const std::string& file, ShowName show)
    : m_file(file), m_show(std::move(show)) {
    m_resolved = ResolvePath(file);
    if (m_resolved.empty())
        m_resolved = file;
    struct stat st {};
    if (::stat(m_resolved.c_str(), &st) == 0)
        lookFor(st, nullptr);
}

ZoneRecovery::ZoneRecovery(const std::string& file, const std::string& resolved,
                           const struct stat& held, FolderNames& names, ShowName show)
    : m_file(file), m_show(std::move(show)), m_resolved(resolved.empty() ? file : resolved) {
    lookFor(held, &names);
}

void ZoneRecovery::lookFor(const struct stat& st, FolderNames* names) {
    if (!S_ISREG(st.st_mode))
        return;
    for (const Place& place : PlacesOf(m_resolved, st)) {
        if (!(names ? names->taken(place.folder, place.name) : NameTaken(place.folder, place.name)))
            continue;
        Fd at(OpenFolder(place.folder));
        if (at.get() < 0)
            continue;
        const std::string shown = Joined(place.folder, place.name);
        TrustedOpen found = OpenTrustedFile(at.get(), place.name, m_show(shown));
        if (found.state == TrustedOpen::State::Missing)
            continue;
        m_recordPath = shown;
        if (found.state != TrustedOpen::State::Trusted) {
            m_state = State::Refused;
            m_inUse = found.state == TrustedOpen::State::Locked;
            m_problem = found.problem;
            return;
        }
        m_folder = std::move(at);
        m_record = std::move(found.fd);
        m_recordName = place.name;
        if (!readRecord() && m_state != State::NothingWritten) {
            m_state = State::Refused;
            if (m_problem.empty())
                m_problem = damagedRecord();
        }
        return;
    }
}

ZoneRecovery::~ZoneRecovery() = default;

std::string ZoneRecovery::damagedRecord(const std::string& how) const {
    // TRANSLATORS: %1 the record, %2 how it is damaged ("leer") or nothing, %3 the file.
    return Filled(Tr("Die Aufzeichnung „%1“ ist beschädigt%2; ob und wie weit „%3“ kodiert "
                     "wurde, lässt sich ihr nicht entnehmen, und nichts wurde geändert. Behalten "
                     "Sie die Aufzeichnung, prüfen Sie die Datei (etwa indem Sie eine Kopie "
                     "entschlüsseln) und entfernen Sie die Aufzeichnung erst danach von Hand; bis "
                     "dahin kodiert keines der beiden Programme die Datei"),
                  {Safe(m_recordPath), how.empty() ? how : " (" + how + ")", m_show(m_file)});
}

bool ZoneRecovery::readRecord() {
    auto parsed = std::make_unique<Parsed>();
    struct stat recordSt {};
    if (::fstat(m_record.get(), &recordSt) != 0)
        return false;
    if (recordSt.st_size == 0) {
        // A record is named only once it is whole: an empty one was emptied since, and says
        // nothing of how far its run came.
        m_problem = damagedRecord(Tr("leer"));
        return false;
    }
    std::uint8_t bytes[kHeader];
    if (ReadAllAt(m_record.get(), bytes, kHeader, 0) != static_cast<ssize_t>(kHeader) ||
        !parsed->header.decode(bytes))
        return false;
    const Header& header = parsed->header;
    m_direction = header.direction;
    struct stat st {};
    if (::stat(m_resolved.c_str(), &st) != 0 || st.st_dev != header.device ||
        st.st_ino != header.inode || static_cast<std::uint64_t>(st.st_size) != header.size) {
        m_problem = Filled(Tr("Die Aufzeichnung „%1“ gehört zu einer anderen Datei (oder die "
                              "Datei wurde ersetzt oder in der Länge geändert); nichts wurde "
                              "geändert"),
                           Safe(m_recordPath));
        return false;
    }
    Slot slots[2];
    const bool valid[2] = {slots[0].read(m_record.get(), header, header.slotAt(0)),
                           slots[1].read(m_record.get(), header, header.slotAt(1))};
    if (!valid[0] && !valid[1]) {
        // No zone was ever written unless the file changed since the record was made.
        const bool untouched = st.st_mtim.tv_sec == header.modified.tv_sec &&
                               st.st_mtim.tv_nsec == header.modified.tv_nsec &&
                               st.st_ctim.tv_sec == header.changed.tv_sec &&
                               st.st_ctim.tv_nsec == header.changed.tv_nsec;
        if (untouched)
            m_state = State::NothingWritten;
        return false;
    }
    const int latest = !valid[1] || (valid[0] && slots[0].sequence > slots[1].sequence) ? 0 : 1;
    if (slots[latest].sequence % 2 != static_cast<std::uint64_t>(latest))
        return false; // a slot in the other's place: not written by us
    parsed->slot = std::move(slots[latest]);
    // Whether anything is left to do: the file's last zone, every sector of it coded as the
    // record says.
    const Slot& slot = parsed->slot;
    bool whole = slot.zoneOffset + slot.zoneLength == header.size;
    if (whole) {
        std::vector<std::uint8_t> zone(static_cast<std::size_t>(slot.zoneLength));
        whole = false;
        Fd file(::open(m_resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (file.get() >= 0 &&
            ReadAllAt(file.get(), zone.data(), zone.size(), static_cast<off_t>(slot.zoneOffset)) ==
                static_cast<ssize_t>(zone.size())) {
            std::vector<std::uint64_t> sums;
            AddSectorSums(zone, sums);
            whole = std::equal(sums.begin(), sums.end(), slot.sums.begin());
        }
    }
    m_state = whole ? State::AlreadyWhole : State::NeedsCode;
    m_parsed = std::move(parsed);
    return true;
}

ZoneRecovery::Result ZoneRecovery::removeRecord(const std::string& done) {
    if (const int err = RemoveTrustedFile(m_folder.get(), m_recordName, m_record.get())) {
        const int code = IoErrorCodeFromErrno(err, m_recordPath);
        return {false, Filled(Tr("die Aufzeichnung „%1“ ließ sich nicht entfernen (%2)"),
                              {Safe(m_recordPath), IoErrorText(code)})};
    }
    m_record.reset(-1);
    m_state = State::None;
    return {true, done};
}

ZoneRecovery::Result ZoneRecovery::noteAndRemoveRecord(const std::string& done) {
    const Header& header = m_parsed->header;
    std::string problem;
    const Fd file(::open(m_resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0)
        problem = IoErrorText(IoErrorCodeFromErrno(errno, m_file));
    else
        NoteRecoveredFile(file.get(), m_resolved, header.size,
                          BatchDirectionOf(header.direction == Direction::Encode), problem);
    if (!problem.empty())
        // TRANSLATORS: %1 why the file could not be noted as coded.
        return {false,
                Filled(Tr("%1; die Aufzeichnung „%2“ bleibt"), {problem, Safe(m_recordPath)})};
    return removeRecord(done);
}

ZoneRecovery::Result ZoneRecovery::finish(std::string_view code, std::int32_t depth,
                                          const ZoneProgress& progress) {
    switch (m_state) {
    case State::NothingWritten:
        return removeRecord(Filled(Tr("der Lauf brach ab, bevor die Datei geändert wurde; sie "
                                      "ist, wie sie war. Die Aufzeichnung „%1“ wurde entfernt"),
                                   Safe(m_recordPath)));
    case State::AlreadyWhole:
        // TRANSLATORS: said of a file whose name is shown before it.
        return noteAndRemoveRecord(Filled(Tr("war schon ganz kodiert; die Aufzeichnung „%1“ "
                                             "wurde entfernt"),
                                          Safe(m_recordPath)));
    case State::NeedsCode:
        break;
    default:
        return {false, m_problem};
    }
    const Header& header = m_parsed->header;
    const Slot& slot = m_parsed->slot;
    Fd file(::open(m_resolved.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
        const int err = errno;
        return {false, IoErrorText(IoErrorCodeFromErrno(err, m_file))};
    }
    if (st.st_dev != header.device || st.st_ino != header.inode ||
        static_cast<std::uint64_t>(st.st_size) != header.size)
        return {false, Filled(Tr("nicht mehr die Datei der Aufzeichnung „%1“; nichts wurde "
                                 "geändert"),
                              Safe(m_recordPath))};
    if (!LockWholeFile(file.get(), FileLock::Exclusive))
        return {false, HeldByAnotherProgram()}; // our runs hold the record too: not one of ours
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);

    const std::string wrongCode = Tr("Code oder Schlüssel-Tiefe passen nicht zu dem "
                                     "unterbrochenen Lauf; nichts wurde geändert");
    if (code.empty())
        return {false, wrongCode};
    const PassCoder coder(code, header.direction, static_cast<std::uint64_t>(depth));
    const CodedSource coded = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (ReadAllAt(file.get(), out.data(), out.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(out.size()))
            throw SystemFailure(errno != 0 ? errno : EIO, m_file);
        coder.apply(out, offset);
    };

    // The zone and the sectors after it as they are now, and coded.
    const std::uint64_t zoneEnd = slot.zoneOffset + slot.zoneLength;
    const auto total = static_cast<std::size_t>(slot.zoneLength + slot.aheadLength);
    std::vector<std::uint8_t> now(total);
    if (ReadAllAt(file.get(), now.data(), total, static_cast<off_t>(slot.zoneOffset)) !=
        static_cast<ssize_t>(total))
        return {false, IoErrorText(IoErrorCodeFromErrno(errno != 0 ? errno : EIO, m_file))};
    std::vector<std::uint8_t> codedNow = now;
    coder.apply(codedNow, slot.zoneOffset);

    // Each sector is coded already (it matches its checksum as it stands), plain and proven
    // (its coded form matches), or neither. A byte is proven when coded with this code and
    // depth it is what the run would have written: then the code's position there shifts as
    // the run's did. Every position that meets a byte still to be written must be proven.
    std::vector<std::size_t> pending; // sectors of the zone to write
    std::vector<ByteRange> damaged;   // sectors that match neither
    bool codedAhead = false;
    CodePositions proven(code.size());
    CodePositions needed(code.size());
    const std::size_t zoneSectors = static_cast<std::size_t>(SectorsIn(slot.zoneLength));
    for (std::size_t i = 0; i < slot.sums.size(); ++i) {
        const std::size_t at = i * kSector;
        const std::size_t n = std::min<std::size_t>(kSector, total - at);
        const std::uint64_t offset = slot.zoneOffset + at;
        const bool asItStands = SectorSum(now.data() + at, n) == slot.sums[i];
        const bool asCoded = SectorSum(codedNow.data() + at, n) == slot.sums[i];
        if (i < zoneSectors) {
            if (asItStands)
                continue; // coded, or the same in either form: nothing to write, nothing proven
            needed.add(offset, n);
            if (asCoded) {
                proven.add(offset, n);
                pending.push_back(i);
            } else {
                damaged.push_back({offset, n});
            }
        } else if (asCoded) {
            proven.add(offset, n);
        } else if (asItStands) {
            codedAhead = true;
        } else {
            damaged.push_back({offset, n});
        }
    }
    needed.add(zoneEnd, header.size - zoneEnd);
    // Sectors after the zone are written only after a later slot is durable: coded ones
    // there mean a record that is not the run's latest (damaged), and nothing proves the code.
    if (codedAhead)
        return {false, Filled(Tr("Die Aufzeichnung „%1“ passt nicht zum Zustand der Datei (auch "
                                 "die Sektoren nach der Zone sind schon kodiert); nichts wurde "
                                 "geändert"),
                              Safe(m_recordPath))};
    if (!needed.within(proven))
        return {false, wrongCode};
    // From here the code is proven wherever a byte is written: a sector that matches neither
    // form is damage, kept as it is.

    SignalCleanup notice = SignalCleanup::notice(
        Filled(Tr("Abgebrochen: %1."), PartlyCodedByZone(m_file)) + "\n"); // a terminal's
    // A failure once the file is written: what failed, the damage found so far, the way on.
    const auto partlyAfter = [&](const std::string& error) {
        return Result{false, error + ". " + (damaged.empty() ? "" : DamagedSectors(damaged) + " ") +
                                 PartlyCodedByZone(m_file, m_show)};
    };
    const auto partly = [&](int err) {
        return partlyAfter(IoErrorText(IoErrorCodeFromErrno(err, m_file)));
    };
    {
        SignalHold hold;
        for (const std::size_t i : pending) {
            const std::size_t at = i * kSector;
            const std::size_t n = std::min<std::size_t>(kSector, total - at);
            int err = 0;
            if (!WriteAllAt(file.get(), codedNow.data() + at, n,
                            static_cast<off_t>(slot.zoneOffset + at), err))
                return partly(err);
        }
        if (!pending.empty()) {
            if (::fdatasync(file.get()) != 0)
                return partly(errno);
            // Checked again as the disk gives them back, not as the page cache holds them.
            ::posix_fadvise(file.get(), static_cast<off_t>(slot.zoneOffset),
                            static_cast<off_t>(slot.zoneLength), POSIX_FADV_DONTNEED);
            std::vector<std::uint8_t> zone(static_cast<std::size_t>(slot.zoneLength));
            if (ReadAllAt(file.get(), zone.data(), zone.size(),
                          static_cast<off_t>(slot.zoneOffset)) != static_cast<ssize_t>(zone.size()))
                return partly(errno != 0 ? errno : EIO);
            for (const std::size_t i : pending) {
                const std::size_t at = i * kSector;
                const std::size_t n = std::min<std::size_t>(kSector, zone.size() - at);
                if (SectorSum(zone.data() + at, n) != slot.sums[i])
                    damaged.push_back({slot.zoneOffset + at, n});
            }
        }
    }
    if (zoneEnd < header.size) {
        // Damaged sectors after the zone stay as they are, as those in it do.
        const CodedSource keepingDamage = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
            coded(offset, out);
            for (const ByteRange& d : damaged) {
                const std::uint64_t from = std::max(d.offset, offset);
                const std::uint64_t to = std::min(d.offset + d.length, offset + out.size());
                if (from < to)
                    std::copy(now.begin() + static_cast<std::ptrdiff_t>(from - slot.zoneOffset),
                              now.begin() + static_cast<std::ptrdiff_t>(to - slot.zoneOffset),
                              out.begin() + static_cast<std::ptrdiff_t>(from - offset));
            }
        };
        ZoneRun run(file.get(), m_record.get(), header, m_resolved, keepingDamage, progress);
        try {
            run.run(zoneEnd, slot.sequence + 1, {});
        } catch (const EInOutError& e) {
            return partlyAfter(IoErrorText(e.code()));
        }
    }
    notice.release();
    if (!damaged.empty()) {
        // Nothing more the record can do: of the damaged bytes it holds checksums only.
        const std::string said =
            DamagedSectors(damaged) + " " +
            Tr("Alle anderen Bytes sind kodiert. Die beschädigten lassen sich aus der "
               "Aufzeichnung nicht wiederherstellen, denn sie hält nur Prüfsummen: nehmen Sie "
               "diese Bytes aus einer Sicherung");
        const Result removed = noteAndRemoveRecord(
            Filled(Tr("die Aufzeichnung „%1“ wurde entfernt"), Safe(m_recordPath)));
        return {false, said + "; " + removed.text};
    }
    // TRANSLATORS: said of a file whose name is shown before it.
    return noteAndRemoveRecord(
        Filled(Tr("zu Ende kodiert; die Aufzeichnung „%1“ wurde entfernt"), Safe(m_recordPath)));
}

namespace {

// The file a trusted record speaks for: the path its latest step holds, else what its name
// beside a file gives; empty when neither tells.
std::string FileNamedBy(int recordFd, const std::string& folder, const std::string& name) {
    std::uint8_t bytes[kHeader];
    Header header;
    if (ReadAllAt(recordFd, bytes, kHeader, 0) == static_cast<ssize_t>(kHeader) &&
        header.decode(bytes)) {
        Slot slots[2];
        const bool valid[2] = {slots[0].read(recordFd, header, header.slotAt(0)),
                               slots[1].read(recordFd, header, header.slotAt(1))};
        if (valid[0] || valid[1]) {
            const int latest =
                !valid[1] || (valid[0] && slots[0].sequence > slots[1].sequence) ? 0 : 1;
            if (!slots[latest].path.empty())
                return slots[latest].path;
        }
    }
    const std::string_view suffix = kZoneSuffix;
    if (name.size() > 1 + suffix.size() && name[0] == '.')
        return Joined(folder, name.substr(1, name.size() - 1 - suffix.size()));
    return {};
}

} // namespace

std::vector<FoundZoneRecord> ZoneRecordsIn(const std::string& folder) {
    std::vector<FoundZoneRecord> found;
    Fd at(OpenFolder(folder));
    if (at.get() < 0)
        return found;
    for (const std::string& name : NamesEndingIn(at.get(), kZoneSuffix)) {
        FoundZoneRecord record;
        record.path = Joined(folder, name);
        const TrustedOpen open = OpenTrustedFile(at.get(), name, record.path);
        if (open.state == TrustedOpen::State::Missing)
            continue;
        record.trust = open.state;
        record.reason = open.reason;
        if (open.state == TrustedOpen::State::Trusted)
            record.file = FileNamedBy(open.fd.get(), folder, name);
        found.push_back(std::move(record));
    }
    return found;
}

} // namespace tolvaran
