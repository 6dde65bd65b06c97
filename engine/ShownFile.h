#pragma once
// Reading a file to show it (the window's editor view): only a regular file is read, and
// opening never waits. A folder, device, pipe or socket is not read at all: it may never end,
// or wait for data.

#include "engine/Fd.h"

#include <cstddef>
#include <span>
#include <string>

namespace tolvaran {

enum class ShowOpen {
    Opened, // a regular file, open for reading
    NoFile, // a folder, device, pipe or socket: not read
    Failed, // missing, not allowed, or not to be looked at
};

// Opens the file at `path` for reading; `file` holds it only when Opened.
ShowOpen OpenToShow(const std::string& path, Fd& file);

// The start of a file, read into the caller's buffer.
struct FileHead {
    ShowOpen open = ShowOpen::Failed; // Failed also when reading failed
    std::size_t length = 0;           // bytes read into the buffer
    bool more = false;                // the file goes on after them
};

// Reads the first bytes of the file at `path`, as many as `head` holds at most.
FileHead ReadFileHead(const std::string& path, std::span<char> head);

} // namespace tolvaran
