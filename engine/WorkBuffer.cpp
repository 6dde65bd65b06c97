#include "engine/WorkBuffer.h"

#include "engine/BlockTransfer.h"
#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/HotZone.h"
#include "engine/InPlaceFile.h"
#include "engine/Memory.h"
#include "engine/Paths.h"
#include "engine/ReplaceFile.h"
#include "engine/RunDisplay.h"
#include "engine/RunSignals.h"
#include "engine/Translate.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvaran {

ByteBuffer WorkBuffer;
std::int64_t LastIndex = -1;

namespace {

FileHandle InFile;
// The target's new content, without a name until the save puts it in the target's place.
std::unique_ptr<ReplaceFile> OutFile;

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// What a run needs besides the file itself: the buffer's spare block and alignment, the file
// routines' pieces, and room for the window to show the target afterwards.
constexpr std::uint64_t kRunNeeds = std::uint64_t{64} << 20;

void ShowCaption(const std::string& text) {
    if (RunDisplay* display = CurrentRunDisplay())
        display->showCaption(display->GetTitle() + text);
}

void CloseQuietly(FileHandle& file) noexcept {
    if (!file.isOpen())
        return;
    file.setChecking(false);
    file.close();
    file.takeError();
    file.setChecking(true);
}

bool IsPipe(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The coded bytes go into the source file itself, through the load's own descriptor (and
// its lock): a journal holds them first, so that a failure leaves the old content or the
// journal's name in the error.
std::string SaveInPlace(const std::string& source, Direction direction) {
    if (WorkBuffer.size() > kHotZoneAbove) {
        // One write per byte: the coded bytes come from the buffer, zone by zone.
        std::string resolved = ResolvePath(source);
        return CodeThroughHotZone(InFile.descriptor(), resolved.empty() ? source : resolved,
                                  direction, [](std::uint64_t offset, std::span<std::uint8_t> out) {
                                      std::copy_n(WorkBuffer.data() + offset, out.size(),
                                                  out.data());
                                  });
    }
    InPlaceFile file(source, InFile.descriptor());
    WriteBlocks(file, WorkBuffer.data(), WorkBuffer.size());
    file.completeJournal(Durability::FlushNow);
    file.overwrite(WorkBuffer.bytes());
    try {
        file.finish(Durability::FlushNow);
    } catch (const EInOutError& e) {
        // Still overwriting: the file may be half coded, and the error names its journal. Past
        // that, the file is whole and durable; only its journal could not be removed.
        if (file.overwriteBegun())
            throw;
        return file.attributeNote().empty() ? std::string(e.what())
                                            : file.attributeNote() + "; " + e.what();
    }
    return file.attributeNote();
}

// What a path or a descriptor leads to: a file's device and inode, or nothing.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) {
    return {true, st.st_dev, st.st_ino};
}
FileIdentity IdentityOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? IdentityOf(st) : FileIdentity{};
}
FileIdentity IdentityOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

// By source and target path: each command that waits for its code has its own.
struct CheckedFiles {
    FileIdentity source, target;
};
std::map<std::pair<std::string, std::string>, CheckedFiles> Checked;

} // namespace

void NoteCheckedFiles(const std::string& source, const std::string& target) {
    Checked[{source, target}] = CheckedFiles{IdentityOf(source), IdentityOf(target)};
}

ByteBuffer::ByteBuffer(std::size_t size) {
    // Also an empty file gets its spare block: the first read goes there.
    const std::size_t want = size + kTransferBlock;
    // Large buffers are aligned to huge pages: their first touch then costs a fraction.
    const bool huge = want >= kHugePage;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t rounded = (want + page - 1) / page * page;
    const std::size_t length = huge ? rounded + kHugePage : rounded;
    if (length < size)
        throw EOutOfMemory();
    void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw EOutOfMemory();
    auto* base = static_cast<std::uint8_t*>(map);
    m_map = map;
    m_mapLength = length;
    m_data = base;
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        const std::uintptr_t aligned = (address + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
        m_data = base + (aligned - address);
        ::madvise(m_data, rounded, MADV_HUGEPAGE);
    }
    m_size = size;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_map(std::exchange(other.m_map, nullptr)), m_mapLength(std::exchange(other.m_mapLength, 0)) {
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        ByteBuffer old(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_map = std::exchange(other.m_map, nullptr);
        m_mapLength = std::exchange(other.m_mapLength, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
    if (m_map)
        ::munmap(m_map, m_mapLength);
}

void LoadWorkBuffer(const std::string& Source, const std::string& Target) {
    ShowCaption(Filled(Tr(" - Datei %1 wird eingelesen..."), FileNameDisplay(Source)));
    // The previous run's bytes go first, so that two buffers never need memory at once.
    WorkBuffer = ByteBuffer();
    LastIndex = -1;
    InFile.bind(Source);
    OutFile.reset();
    const bool inPlace = SameFile(Source, Target);
    // Only for the paths that were checked, and only once.
    std::optional<CheckedFiles> checked;
    if (const auto it = Checked.find({Source, Target}); it != Checked.end()) {
        checked = it->second;
        Checked.erase(it);
    }
    try {
        // A device or a pipe has no size to read up to, and may never end. Looked at before
        // the open and again after it.
        if (IsSpecialFile(Source))
            throw EInOutError(IoCode::NotAFile);
        // Overwritten in place, the source is a target: never reached through another user's
        // link in a shared folder.
        if (inPlace)
            RefuseForeignLink(Source);
        // A source that goes to another file is only read: a file the user may read but not
        // write is a source like any other.
        InFile.open(inPlace ? OpenMode::OpenExisting : OpenMode::ReadExisting);
        if (!InFile.isRegularFile())
            throw EInOutError(IoCode::NotAFile);
        if (checked && IdentityOf(InFile.descriptor()) != checked->source)
            throw EInOutError(IoCode::FileReplaced);
        const std::int64_t size = InFile.size();
        // The memory first, before it is taken: a file that does not fit is refused while
        // nothing is touched, rather than the system ending the program half-way.
        const std::uint64_t usable = UsableMemory();
        if (usable < kRunNeeds || static_cast<std::uint64_t>(size) > usable - kRunNeeds)
            throw EOutOfMemory();
        ByteBuffer buffer(static_cast<std::size_t>(size));
        if (!inPlace) {
            // Another name of the source (a hard or symbolic link, another spelling) must not
            // be replaced, also where no lock keeps it apart.
            if (InFile.isFileAt(Target))
                throw EInOutError(IoCode::SharingViolation);
            if (checked && IdentityOf(Target) != checked->target)
                throw EInOutError(IoCode::FileReplaced);
            // Nobody reads a named pipe that we write into: the save would wait for ever.
            if (IsPipe(Target))
                throw EInOutError(IoCode::NotAFile);
            ReplacePlace place(Target);
            // A target that another run of ours holds (coding it in place) is left to it.
            if (place.oldFile() >= 0 && !LockWholeFile(place.oldFile(), FileLock::Shared))
                throw EInOutError(IoCode::SharingViolation);
            // The new content is written beside the target and takes its place only when
            // complete; until then the old target stays whole. A new target gets the source's
            // permission bits, as a copy would; an existing one keeps its own.
            struct stat source {};
            const mode_t mode =
                ::fstat(InFile.descriptor(), &source) == 0 ? source.st_mode & 0777 : 0600;
            OutFile = std::make_unique<ReplaceFile>(std::move(place), mode);
        }
        // Each block is read straight to its place; the buffer has a block to spare at its end.
        const auto expected = static_cast<std::size_t>(size);
        const std::size_t p = ReadBlocks(InFile, buffer.data(), expected);
        // A file that grew or shrank since its size was taken: what was read is no whole file.
        if (p != expected)
            throw EInOutError(IoCode::SizeChanged);
        WorkBuffer = std::move(buffer);
        LastIndex = static_cast<std::int64_t>(WorkBuffer.size()) - 1;
    } catch (...) {
        CloseWorkFiles();
        throw;
    }
}

std::string SaveWorkBuffer(const std::string& Source, const std::string& Target,
                           Direction direction) {
    ShowCaption(Filled(Tr(" - Datei %1 wird gespeichert..."), FileNameDisplay(Target)));
    if (SameFile(Source, Target)) {
        try {
            std::string note = SaveInPlace(Source, direction);
            InFile.close();
            return note;
        } catch (...) {
            CloseQuietly(InFile);
            throw;
        }
    }
    try {
        if (!OutFile)
            throw EInOutError(IoCode::FileNotOpen);
        // The buffer goes out in one piece: the new file is nobody's until it is complete.
        OutFile->write(WorkBuffer.data(), WorkBuffer.size());
        // Done means on the disk: the content, then the name that leads to it.
        OutFile->commit();
        OutFile.reset();
    } catch (...) {
        // The old target stays as it was; what was written goes with the new file.
        CloseWorkFiles();
        throw;
    }
    InFile.close();
    return {};
}

void CloseWorkFiles() noexcept {
    OutFile.reset();
    CloseQuietly(InFile);
}

} // namespace tolvaran
