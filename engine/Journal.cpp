#include "engine/Journal.h"

#include "engine/Errors.h"
#include "engine/FileNames.h"
#include "engine/FileRoutines.h"
#include "engine/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

namespace {

// Writes are gathered to this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;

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

} // namespace

void StartWriteback(int fd, std::uint64_t offset, std::size_t size) noexcept {
    // Only a hint: a system without it flushes everything at the fsync.
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
}

Journal::Journal(const std::string& forPath)
    : m_for(forPath), m_gather(std::make_unique_for_overwrite<std::uint8_t[]>(kPiece)) {
    const std::string real = ResolvePath(forPath);
    const std::string file = real.empty() ? forPath : real;
    const std::string name(NameOf(file).substr(0, 200));
    if (createIn(FolderOf(file), "." + name + "."))
        return;
    const int besideErr = errno;
    std::string cache = environment("XDG_CACHE_HOME");
    if (cache.empty() && !environment("HOME").empty()) {
        cache = environment("HOME") + "/.cache";
        ::mkdir(cache.c_str(), 0700);
    }
    if (!cache.empty() && privateFolder(cache + "/tolvaran") &&
        createIn(cache + "/tolvaran", name + "."))
        return;
    std::string temporary = environment("TMPDIR");
    if (temporary.empty())
        temporary = "/tmp";
    if (!createIn(temporary, "tolvaran-" + name + "."))
        throw EInOutError(IoErrorCodeFromErrno(besideErr, forPath));
}

bool Journal::createIn(const std::string& folder, const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "/" + prefix + RandomSuffix();
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            try {
                m_onSignal = SignalCleanup::removeFile(candidate);
            } catch (...) {
                ::close(fd);
                ::unlink(candidate.c_str());
                throw;
            }
            m_fd = fd;
            m_path = std::move(candidate);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

Journal::~Journal() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_kept && !m_path.empty())
        ::unlink(m_path.c_str());
}

void Journal::flushGathered() {
    int err = 0;
    if (m_gathered > 0 &&
        !WriteAllAt(m_fd, m_gather.get(), m_gathered, static_cast<off_t>(m_size), err))
        throw EInOutError(IoErrorCodeFromErrno(err, m_for));
    StartWriteback(m_fd, m_size, m_gathered);
    m_size += m_gathered;
    m_gathered = 0;
}

void Journal::append(const std::uint8_t* data, std::size_t size) {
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
    flushGathered();
    if (durability == Durability::FlushNow) {
        if (::fsync(m_fd) != 0)
            throw EInOutError(IoErrorCodeFromErrno(errno, m_for));
        SyncFolderOf(m_path);
    }
}

ssize_t Journal::read(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
    ssize_t n;
    do
        n = ::pread(m_fd, data, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

} // namespace tolvaran
