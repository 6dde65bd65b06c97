#pragma once
// How the work buffer moves through its files: every read and every write asks for one block
// of kTransferBlock bytes at most. Any type with the file routines' read(data, count) and
// write(data, count) can be the file, so that the block requests can be watched.

#include "engine/WorkBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tolvaran {

// Reads block after block straight into `data` (which has a block to spare after `expected`
// bytes) until a block comes back short or more than `expected` bytes are in; returns the
// count read.
template <class File> std::size_t ReadBlocks(File& file, std::uint8_t* data, std::size_t expected) {
    std::size_t p = 0;
    for (;;) {
        const std::size_t n = file.read(data + p, kTransferBlock);
        p += n;
        // A file that grew since its size was taken is read only as far as that size.
        if (n < kTransferBlock || p > expected)
            return p;
    }
}

template <class File> void WriteBlocks(File& file, const std::uint8_t* data, std::size_t size) {
    for (std::size_t p = 0; p < size; p += kTransferBlock)
        file.write(data + p, std::min(kTransferBlock, size - p));
}

} // namespace tolvaran
