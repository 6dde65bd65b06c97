#include "engine/RunSignals.h"

#include "engine/Errors.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace tolvaran {

namespace {

enum Kind : int { Free, Filling, Remove, Empty, Notice };

struct Slot {
    std::atomic<int> kind{Free};
    int fd = -1;
    char text[4352];
};

Slot g_slots[kSignalCleanupSlots];
const char* g_farewell = nullptr;
std::atomic<bool> g_ending{false};
int g_depth = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void writeAll(const char* text) noexcept {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

extern "C" void onRunSignal(int signal) {
    const int savedErrno = errno;
    // Announced before the slots are read: a thread that changes a slot and then finds this
    // unset knows the clean-up will see its change (both sides are sequentially consistent).
    g_ending.store(true);
    for (Slot& slot : g_slots) {
        switch (slot.kind.load()) {
        case Remove:
            ::unlink(slot.text);
            break;
        case Empty:
            if (::ftruncate(slot.fd, 0) != 0) {
                // Nothing more can be done while the process ends.
            }
            break;
        case Notice:
            writeAll(slot.text);
            break;
        default:
            break;
        }
    }
    if (g_farewell)
        writeAll(g_farewell);
    errno = savedErrno;
    DieBySignal(signal);
}

int claim(Kind kind, int fd, const std::string& text) {
    if (text.size() >= sizeof Slot::text)
        throw Error("Pfad zu lang");
    for (int i = 0; i < kSignalCleanupSlots; ++i) {
        int expected = Free;
        if (g_slots[i].kind.compare_exchange_strong(expected, Filling)) {
            g_slots[i].fd = fd;
            std::memcpy(g_slots[i].text, text.c_str(), text.size() + 1);
            g_slots[i].kind.store(kind);
            return i;
        }
    }
    throw Error("Zu viele Dateien in Arbeit");
}

} // namespace

SignalCleanup SignalCleanup::removeFile(const std::string& path) {
    return SignalCleanup(claim(Remove, -1, path));
}

SignalCleanup SignalCleanup::emptyFile(int fd) {
    return SignalCleanup(claim(Empty, fd, {}));
}

SignalCleanup SignalCleanup::notice(const std::string& text) {
    return SignalCleanup(claim(Notice, -1, text));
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

void HoldIfEnding() noexcept {
    if (!g_ending.load())
        return;
    for (;;)
        ::pause(); // the thread that tidies up ends the process
}

RunSignalScope::RunSignalScope(const char* farewell) {
    if (g_depth++ > 0)
        return;
    g_farewell = farewell;
    struct sigaction action {};
    action.sa_handler = onRunSignal;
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
}

void DieBySignal(int signal) noexcept {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal); // only if the default action did not end the process
}

} // namespace tolvaran
