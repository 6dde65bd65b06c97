#include "engine/FileSystem.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <linux/magic.h>
#include <sys/statfs.h>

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

} // namespace

FileSystemAbilities AbilitiesOf(int fd) noexcept {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return {};
    // f_type is signed on some platforms: its 32 bits are the magic.
    const auto type = static_cast<unsigned long>(static_cast<std::uint32_t>(fs.f_type));
    return {std::find(std::begin(kFlushWhole), std::end(kFlushWhole), type) !=
            std::end(kFlushWhole)};
}

} // namespace tolvaran
