#pragma once
// Shared by the engine's file, work buffer and run tests: a fresh folder per test, small file
// helpers, a display that records what a run shows, and a child process for failures that
// must not touch the test program itself (a file size limit).

#include "engine/FileRoutines.h"
#include "engine/InPlaceFile.h"
#include "testsupport/engine/SilentRunDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvaran::enginetest {

// The files as the companion holds them from its checks on.
inline std::vector<HeldFile> held(const std::vector<std::string>& paths) {
    std::vector<HeldFile> files;
    for (const std::string& path : paths)
        files.push_back(HoldFileToCodeInPlace(path));
    return files;
}

using Bytes = std::vector<std::uint8_t>;

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Whether one of our handles still holds the file: our own open then fails with 32.
inline bool heldByUs(const std::string& path) {
    FileHandle probe;
    const int code = OpenExistingUnchecked(probe, path);
    probe.setChecking(false);
    probe.close();
    return code == 32;
}

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvaran-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Restore write bits so that root and others alike can remove everything.
        for (auto& entry : std::filesystem::recursive_directory_iterator(m_dir, ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

// Records every call a run makes on its display, in order.
struct RecordingDisplay : test::SilentRunDisplay {
    struct Event {
        enum Kind { Caption, PassCaption, Progress, Minimize, Restore, Focus } kind;
        std::string caption;
        int position = 0;
    };

    std::vector<Event> events;

    void showCaption(const std::string& utf8) override { events.push_back({Event::Caption, utf8}); }
    void showPassCaption(const std::string& utf8) override {
        events.push_back({Event::PassCaption, utf8});
    }
    void showProgress(int value) override { events.push_back({Event::Progress, {}, value}); }
    void minimizeWindows() override { events.push_back({Event::Minimize, {}}); }
    void restoreWindows() override { events.push_back({Event::Restore, {}}); }
    void focusEditor() override { events.push_back({Event::Focus, {}}); }

    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.kind == Event::Caption || e.kind == Event::PassCaption)
                out.push_back(e.caption);
        return out;
    }
    std::vector<int> positions() const {
        std::vector<int> out;
        for (const auto& e : events)
            if (e.kind == Event::Progress)
                out.push_back(e.position);
        return out;
    }
};

using test::DisplayScope;

// Runs `body` in a child process whose files may not grow beyond `limit` bytes; returns what
// the body returned (its exit status), or -1 when the child did not end normally.
inline int inChildWithFileLimit(rlim_t limit, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs `body` in a child process and returns the text it returned, with a note of how the
// child ended when that was not normally (a crash, a failed check in the child).
inline std::string inChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += " (child ended with status " + std::to_string(status) + ")";
    return out;
}

} // namespace tolvaran::enginetest
