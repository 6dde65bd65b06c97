#pragma once
// When a file counts as read-only: the one rule for the file routines, the safe replacement
// and the window's snapshot.

#include <string>
#include <sys/types.h>

namespace tolvaran {

// A file without any write bit is read-only for everyone, root included.
bool HasNoWriteBit(mode_t mode);

// An existing file that has no write bit or that this process may not write. A path that names
// nothing is not read-only: it can still be created.
bool IsReadOnlyFile(const std::string& path);

} // namespace tolvaran
