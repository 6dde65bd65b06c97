#pragma once
// The coding run: a whole file from Source into Target (or into itself when the two path
// strings are equal), Depth passes of the byte cipher, shown through the current RunDisplay.
// A Depth below 1 does nothing at all. Failures leave as EInOutError or EOutOfMemory.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvaran {

void EncodeFile(std::int32_t Depth, std::string_view Code, const std::string& Source,
                const std::string& Target);
void DecodeFile(std::int32_t Depth, std::string_view Code, const std::string& Source,
                const std::string& Target);

} // namespace tolvaran
