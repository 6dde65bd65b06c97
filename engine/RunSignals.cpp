#include "engine/RunSignals.h"

#include "engine/Errors.h"
#include "engine/Fd.h"
#include "engine/Translate.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

namespace {

enum Kind : int { Free, Filling, Remove, Empty, Notice };

struct Slot {
    std::atomic<int> kind{Free};
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char text[kSignalTextMax];
};

// Normal: a signal tidies up and ends the process. Holding: a file is being overwritten, the
// signal waits for the end of the hold. Ending: a signal is tidying up; nothing may change.
enum Phase : int { Normal, Holding, Ending };

Slot g_slots[kSignalCleanupSlots];
const char* g_farewell = nullptr;
SignalTextFrame g_frame;
std::atomic<int> g_phase{Normal};
std::atomic<int> g_held{0};
int g_depth = 0;
int g_holdDepth = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void WriteAll(const char* text) noexcept {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void WaitForTheEnd() noexcept {
    for (;;)
        ::pause(); // the thread that tidies up ends the process
}

void Act(const Slot& slot, int kind) noexcept {
    switch (kind) {
    case Remove: {
        struct stat st {};
        if (::fstatat(slot.fd, slot.text, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == slot.device && st.st_ino == slot.inode)
            ::unlinkat(slot.fd, slot.text, 0);
        break;
    }
    case Empty:
        if (::ftruncate(slot.fd, 0) != 0) {
            // Nothing more can be done while the process ends.
        }
        break;
    case Notice:
        WriteAll(slot.text);
        break;
    default:
        break;
    }
}

[[noreturn]] void TidyUpAndDie(int signal) noexcept {
    bool lineOpen = g_frame.lineOpen != nullptr && g_frame.lineOpen->load();
    const auto startLine = [&lineOpen] {
        if (lineOpen)
            WriteAll("\n");
        lineOpen = false;
    };
    for (const Slot& slot : g_slots) {
        const int kind = slot.kind.load();
        if (kind == Notice) {
            startLine();
            WriteAll(g_frame.noticePrefix);
        }
        Act(slot, kind);
    }
    if (g_farewell) {
        startLine();
        WriteAll(g_farewell);
    }
    DieBySignal(signal);
}

extern "C" void OnRunSignal(int signal) {
    const int savedErrno = errno;
    // Noted before the phase is read: a hold that ends after this finds it.
    g_held.store(signal);
    int phase = Normal;
    if (g_phase.compare_exchange_strong(phase, Ending))
        TidyUpAndDie(signal);
    if (phase == Ending)
        WaitForTheEnd();
    errno = savedErrno; // held: the end of the hold acts on it
}

int Claim(Kind kind, int fd, dev_t device, ino_t inode, const std::string& text) {
    if (text.size() >= kSignalTextMax)
        throw EInOutError(IoCode::PathNotFound, Tr("Pfad zu lang"));
    for (int i = 0; i < kSignalCleanupSlots; ++i) {
        int expected = Free;
        Slot& slot = g_slots[i];
        if (!slot.kind.compare_exchange_strong(expected, Filling))
            continue;
        // A handler that already tidies up may be reading slots: never write one then.
        if (g_phase.load() == Ending)
            WaitForTheEnd();
        slot.fd = fd;
        slot.device = device;
        slot.inode = inode;
        std::memcpy(slot.text, text.c_str(), text.size() + 1);
        slot.kind.store(kind);
        // A handler that began while this slot was being filled may have passed it by.
        if (g_phase.load() == Ending) {
            if (kind != Notice)
                Act(slot, kind);
            WaitForTheEnd();
        }
        return i;
    }
    throw EInOutError(IoCode::TooManyOpenFiles, Tr("Zu viele Dateien in Arbeit"));
}

} // namespace

SignalCleanup SignalCleanup::removeFile(int folderFd, const std::string& name, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw SystemFailure(errno, name);
    return SignalCleanup(Claim(Remove, folderFd, st.st_dev, st.st_ino, name));
}

SignalCleanup SignalCleanup::emptyFile(int fd) {
    return SignalCleanup(Claim(Empty, fd, 0, 0, {}));
}

SignalCleanup SignalCleanup::notice(const std::string& text) {
    return SignalCleanup(Claim(Notice, -1, 0, 0, text));
}

SignalCleanup::SignalCleanup(SignalCleanup&& other) noexcept : m_slot(other.m_slot) {
    other.m_slot = -1;
}

SignalCleanup& SignalCleanup::operator=(SignalCleanup&& other) noexcept {
    if (this != &other) {
        release();
        m_slot = other.m_slot;
        other.m_slot = -1;
    }
    return *this;
}

void SignalCleanup::release() noexcept {
    if (m_slot >= 0)
        g_slots[m_slot].kind.store(Free);
    m_slot = -1;
}

int CreateRemovedOnSignal(int folderFd, const std::string& name, int flags, mode_t mode,
                          SignalCleanup& cleanup) {
    // Between the creation and the registration no signal may act in this thread; one that
    // another thread takes meanwhile is caught by the claim.
    sigset_t block;
    sigset_t previous;
    sigemptyset(&block);
    for (const int signal : kSignals)
        sigaddset(&block, signal);
    ::pthread_sigmask(SIG_BLOCK, &block, &previous);
    Fd fd(::openat(folderFd, name.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    int err = errno;
    if (fd.get() >= 0) {
        try {
            cleanup = SignalCleanup::removeFile(folderFd, name, fd.get());
        } catch (...) {
            fd.reset();
            ::unlinkat(folderFd, name.c_str(), 0);
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw;
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = err;
    return fd.release();
}

void HoldIfEnding() noexcept {
    if (g_phase.load() == Ending)
        WaitForTheEnd();
}

SignalHold::SignalHold() noexcept : m_active(true) {
    if (g_holdDepth++ > 0)
        return;
    int phase = Normal;
    if (!g_phase.compare_exchange_strong(phase, Holding))
        WaitForTheEnd(); // a signal is tidying up already
}

void SignalHold::end() noexcept {
    if (!m_active)
        return;
    m_active = false;
    if (--g_holdDepth > 0)
        return;
    g_phase.store(Normal);
    const int signal = g_held.load();
    if (signal == 0)
        return;
    int phase = Normal;
    if (g_phase.compare_exchange_strong(phase, Ending))
        TidyUpAndDie(signal);
    WaitForTheEnd(); // the handler got there first
}

RunSignalScope::RunSignalScope(const char* farewell, SignalTextFrame frame) {
    if (g_depth++ > 0)
        return;
    g_farewell = farewell;
    g_frame = frame.noticePrefix != nullptr ? frame : SignalTextFrame{"", frame.lineOpen};
    struct sigaction action {};
    action.sa_handler = OnRunSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal); // one clean-up at a time
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        if (g_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

RunSignalScope::~RunSignalScope() {
    if (--g_depth > 0)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_farewell = nullptr;
    g_frame = {};
}

void DieBySignal(int signal) noexcept {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal); // only if the default action did not end the process
}

int CreateRemovedOnSignalUnderFreeName(int folderFd,
                                       const std::function<std::string(int attempt)>& nameFor,
                                       int flags, mode_t mode, SignalCleanup& cleanup,
                                       std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = nameFor(attempt);
        const int fd = CreateRemovedOnSignal(folderFd, candidate, flags, mode, cleanup);
        if (fd >= 0) {
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace tolvaran
