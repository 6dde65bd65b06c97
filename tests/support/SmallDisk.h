#pragma once
// A small tmpfs mounted for one test, so that a disk runs full without filling the real one;
// it is taken down with this object.
//
//   const tolvaran::test::SmallDisk disk(path("klein"), "3m");
//   if (!disk.whyNot().empty()) GTEST_SKIP() << disk.whyNot();

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <utility>

namespace tolvaran::test {

class SmallDisk {
  public:
    // size as mount's option takes it: "3m", "200m".
    SmallDisk(std::string at, const std::string& size) : m_at(std::move(at)) {
        std::filesystem::create_directories(m_at);
        const std::string options = "size=" + size;
        if (::mount("tmpfs", m_at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            m_whyNot = std::string("mount ist hier nicht erlaubt: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (m_whyNot.empty())
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& whyNot() const { return m_whyNot; }

  private:
    std::string m_at;
    std::string m_whyNot;
};

} // namespace tolvaran::test
