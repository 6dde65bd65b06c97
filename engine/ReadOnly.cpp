/*
 * Combines a file's mode bits with the kernel's own access check.
 */
#include "engine/ReadOnly.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvaran {

bool HasNoWriteBit(mode_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // For root, faccessat alone would accept mode 0444; AT_EACCESS checks the effective IDs, not
    // the real ones.
    return HasNoWriteBit(st.st_mode) || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

} // namespace tolvaran
