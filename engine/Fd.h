#pragma once
// A file descriptor that closes itself; -1 holds nothing.

#include <cerrno>
#include <unistd.h>

namespace tolvaran {

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    void reset(int fd = -1) noexcept {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now, for a caller that reports a failed close (a write the file system only
    // finishes at close): 0, or the system's error number. Linux lets the descriptor go even
    // when the close is interrupted, so EINTR counts as done.
    int closeChecked() noexcept {
        const int fd = release();
        if (fd < 0 || ::close(fd) == 0 || errno == EINTR)
            return 0;
        return errno;
    }
    // Hands the descriptor over: this holds nothing afterwards.
    int release() noexcept {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd;
};

} // namespace tolvaran
