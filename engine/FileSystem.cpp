#include "engine/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace tolvaran {

namespace {

// Types whose syncfs reaches the disk. Not in linux/magic.h everywhere: ntfs3 ("ntfs"),
// JFS, HFS+, bcachefs and ZFS (which commits its whole pool).
constexpr unsigned long kFlushWhole[] = {
    EXT4_SUPER_MAGIC,     XFS_SUPER_MAGIC,       BTRFS_SUPER_MAGIC,
    F2FS_SUPER_MAGIC,     MSDOS_SUPER_MAGIC,     EXFAT_SUPER_MAGIC,
    0x7366746eUL,         0x3153464aUL,          0x482bUL,
    REISERFS_SUPER_MAGIC, NILFS_SUPER_MAGIC,     UDF_SUPER_MAGIC,
    0xca451a4eUL,         0x2fc12fc1UL,          TMPFS_MAGIC,
    RAMFS_MAGIC,          OVERLAYFS_SUPER_MAGIC,
};

FileSystemAbilities AbilitiesOfType(const struct statfs& fs) noexcept {
    // f_type is signed on some platforms: its 32 bits are the magic.
    const auto type = static_cast<unsigned long>(static_cast<std::uint32_t>(fs.f_type));
    FileSystemAbilities abilities;
    abilities.flushesWhole =
        std::find(std::begin(kFlushWhole), std::end(kFlushWhole), type) != std::end(kFlushWhole);
    abilities.inMemory = type == TMPFS_MAGIC || type == RAMFS_MAGIC;
    return abilities;
}

} // namespace

FileSystemAbilities AbilitiesOf(int fd) noexcept {
    return ReadAbilitiesOf(fd).value_or(FileSystemAbilities{});
}

std::optional<FileSystemAbilities> ReadAbilitiesOf(int fd) noexcept {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return std::nullopt;
    return AbilitiesOfType(fs);
}

std::optional<FileSystemAbilities> ReadAbilitiesOf(const std::string& path) noexcept {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return std::nullopt;
    return AbilitiesOfType(fs);
}

int OpenUnnamedFile(int folder, int flags, mode_t mode) noexcept {
    // The name is given through /proc at the end; without it only a privileged process could.
    if (::access("/proc/self/fd", X_OK) != 0)
        return -1;
    return ::openat(folder, ".", O_TMPFILE | flags | O_CLOEXEC, mode);
}

int LinkUnnamedFile(int fd, int folder, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    // No /proc after all: the way that needs a privilege.
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH);
}

} // namespace tolvaran
