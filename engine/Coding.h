#pragma once
// The coding run: a whole file from Source into Target (or into itself when the two path
// strings are equal), Depth passes of the byte cipher, shown through the current RunDisplay.
// A Depth below 1 does nothing at all; an encryption that would leave a byte as it was
// (engine/NoChange.h) is refused (Error) before any file is touched. Failures leave as
// EInOutError or EOutOfMemory; a run that the user's close request ended, having written
// nothing, as RunStopped.

#include "engine/Cipher.h"
#include "engine/RunDisplay.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvaran {

// Both return what is left to say about a file coded in place (see SaveWorkBuffer), else
// empty.
std::string EncodeFile(std::int32_t Depth, std::string_view Code, const std::string& Source,
                       const std::string& Target);
std::string DecodeFile(std::int32_t Depth, std::string_view Code, const std::string& Source,
                       const std::string& Target);

// One pass with the progress bar following it: after the first byte j at which
// floor(j * 100 / last) takes a new value, that value is shown (a one-byte buffer shows 100).
// Nothing is shown for an empty buffer. The run's slow path; public for the benchmarks.
void ShownPass(const PassCoder& coder, std::span<std::uint8_t> data, RunDisplay& display);

} // namespace tolvaran
