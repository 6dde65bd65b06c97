#include "engine/WorkBuffer.h"

#include "engine/Errors.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"
#include "engine/ReplaceFile.h"
#include "engine/RunDisplay.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolvaran {

ByteBuffer WorkBuffer;
std::int64_t LastIndex = -1;

namespace {

FileHandle InFile;
FileHandle OutFile;

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Writes into a replacement file are gathered to this size before they reach the system.
constexpr std::size_t kReplaceChunk = std::size_t{1} << 20;

void showCaption(const std::string& text) {
    if (RunDisplay* display = CurrentRunDisplay())
        display->showCaption(display->title() + text);
}

void closeQuietly(FileHandle& file) noexcept {
    if (!file.isOpen())
        return;
    file.setChecking(false);
    file.close();
    file.takeError();
    file.setChecking(true);
}

// A target that could not be written completely goes back to empty, never half-written.
void emptyTarget(FileHandle& file, const std::string& path) noexcept {
    if (file.isOpen()) {
        file.discardContent();
        closeQuietly(file);
        return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The close itself failed: the handle is gone, the path still leads to the file.
        [[maybe_unused]] const int ignored = ::truncate(path.c_str(), 0);
    }
}

void saveInPlace(const std::string& Source) {
    InFile.close();
    // The source is ours again until the coded bytes have replaced it: another open for
    // writing, by us or another copy of the program, still fails meanwhile.
    InFile.open(OpenMode::OpenExisting);
    ReplaceFile replacement(Source);
    std::vector<std::uint8_t> gathered;
    gathered.reserve(kReplaceChunk);
    const std::size_t size = WorkBuffer.size();
    for (std::size_t p = 0; p < size; p += kTransferBlock) {
        const std::size_t n = std::min(kTransferBlock, size - p);
        gathered.insert(gathered.end(), WorkBuffer.data() + p, WorkBuffer.data() + p + n);
        if (gathered.size() >= kReplaceChunk) {
            replacement.write(gathered.data(), gathered.size());
            gathered.clear();
        }
        RecordWrite(n, n);
    }
    replacement.write(gathered.data(), gathered.size());
    replacement.commit();
}

} // namespace

ByteBuffer::ByteBuffer(std::size_t size) {
    if (size == 0)
        return;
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
    showCaption(" - Datei " + FileNameDisplay(Source) + " wird eingelesen...");
    // The previous run's bytes go first, so that two buffers never need memory at once.
    WorkBuffer = ByteBuffer();
    LastIndex = -1;
    InFile.bind(Source);
    OutFile.bind(Target);
    try {
        InFile.open(OpenMode::OpenExisting);
        const std::int64_t size = InFile.size();
        // The memory first: a file too large for it must not cost the target its content.
        ByteBuffer buffer(static_cast<std::size_t>(size));
        if (!SameFile(Source, Target))
            OutFile.open(OpenMode::CreateOrTruncate);
        // Each block is read straight to its place; the buffer has a block to spare at its end.
        std::size_t p = 0;
        const auto expected = static_cast<std::size_t>(size);
        for (;;) {
            const std::size_t n = InFile.read(buffer.data() + p, kTransferBlock);
            p += n;
            // A file that grew since its size was taken is read only as far as that size.
            if (n < kTransferBlock || p > expected)
                break;
        }
        // A file that shrank meanwhile: only what was read.
        buffer.shrink(std::min(p, expected));
        WorkBuffer = std::move(buffer);
        LastIndex = static_cast<std::int64_t>(WorkBuffer.size()) - 1;
    } catch (...) {
        CloseWorkFiles();
        throw;
    }
}

void SaveWorkBuffer(const std::string& Source, const std::string& Target) {
    showCaption(" - Datei " + FileNameDisplay(Target) + " wird gespeichert...");
    if (SameFile(Source, Target)) {
        try {
            saveInPlace(Source);
            InFile.close();
        } catch (...) {
            closeQuietly(InFile);
            throw;
        }
        return;
    }
    try {
        const std::size_t size = WorkBuffer.size();
        for (std::size_t p = 0; p < size; p += kTransferBlock)
            OutFile.write(WorkBuffer.data() + p, std::min(kTransferBlock, size - p));
        OutFile.flush();
        OutFile.close();
    } catch (...) {
        emptyTarget(OutFile, Target);
        closeQuietly(InFile);
        throw;
    }
    InFile.close();
}

void CloseWorkFiles() noexcept {
    closeQuietly(OutFile);
    closeQuietly(InFile);
}

} // namespace tolvaran
