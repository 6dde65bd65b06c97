#pragma once
// Windows-1252, the single-byte code page of codes and coded texts, against UTF-8.
// The five bytes that the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to
// the control characters of the same number, as Windows does, so every byte round-trips.

#include <optional>
#include <string>
#include <string_view>

namespace tolvaran {

std::string Cp1252ToUtf8(std::string_view bytes);

// nullopt when the text holds a character that Windows-1252 cannot hold, or is not valid UTF-8.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

// Bytes of a name or a path as UTF-8 for display: valid UTF-8 stays as it is, anything else
// is read as Windows-1252.
std::string DisplayText(std::string_view bytes);

} // namespace tolvaran
