#include "engine/NoChange.h"

#include "engine/Cipher.h"
#include "engine/Translate.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sys/stat.h>

namespace tolvaran {

namespace {

constexpr std::int64_t kHighestDepth = std::numeric_limits<std::int32_t>::max();

// Depths act modulo 256: for each remainder, whether every one of `shifts` still changes a byte.
std::array<bool, 256> RemaindersChangingAll(const std::array<bool, 256>& shifts) {
    std::array<bool, 256> changing{};
    for (unsigned r = 0; r < 256; ++r) {
        changing[r] = true;
        for (unsigned s = 0; s < 256 && changing[r]; ++s)
            changing[r] = !shifts[s] || (s * r) % 256 != 0;
    }
    return changing;
}

// The nearest depth from `depth` in steps of `step` (within the depth field's range) at which
// every shift changes a byte. A whole cycle of remainders without one means there is none.
std::optional<std::int32_t> NearestChangingAll(const std::array<bool, 256>& changing,
                                               std::int64_t depth, int step) {
    for (std::int64_t d = depth + step, n = 0; d >= 1 && d <= kHighestDepth && n < 256;
         d += step, ++n)
        if (changing[static_cast<std::size_t>(d % 256)])
            return static_cast<std::int32_t>(d);
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> FileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

ClearBytes FindClearBytes(std::string_view code, std::int64_t depth,
                          std::span<const CodedLength> lengths) {
    ClearBytes clear;
    if (depth < 1 || code.empty())
        return clear;
    const std::uint64_t period = code.size();
    std::uint64_t reach = 0; // code characters that meet some file
    for (const CodedLength& length : lengths)
        reach = std::max(reach, length ? std::min(*length, period) : period);
    std::array<bool, 256> shifts{}; // the one-pass amounts of the characters that meet a file
    for (std::size_t i = 0; i < reach; ++i) {
        const auto k = static_cast<std::uint8_t>(code[i]);
        shifts[PassShift(k, Direction::Encode, 1)] = true;
        if (PassShift(k, Direction::Encode, static_cast<std::uint64_t>(depth)) != 0)
            continue;
        ++clear.cancelling;
        // Of a file of n bytes, character i codes the bytes i, i + L, i + 2L ... below n.
        for (const CodedLength& length : lengths) {
            if (!length)
                clear.ofStream = true;
            else if (i < *length)
                clear.bytes += (*length - i - 1) / period + 1;
        }
    }
    clear.meeting = static_cast<std::size_t>(reach);
    if (!clear.any())
        return clear;
    const std::array<bool, 256> changing = RemaindersChangingAll(shifts);
    clear.below = NearestChangingAll(changing, depth, -1);
    clear.above = NearestChangingAll(changing, depth, +1);
    return clear;
}

std::string ClearBytesMessage(const ClearBytes& clear) {
    // What to do comes first: most users only pick one of the depths named.
    std::string text;
    if (clear.below && clear.above)
        text = Filled(Tr("Bitte Schlüssel-Tiefe %1 oder %2 wählen oder einen anderen Code"),
                      {std::to_string(*clear.below), std::to_string(*clear.above)});
    else if (clear.below || clear.above)
        text = Filled(Tr("Bitte Schlüssel-Tiefe %1 wählen oder einen anderen Code"),
                      std::to_string(clear.below ? *clear.below : *clear.above));
    else
        text = Tr("Bitte einen anderen Code wählen: Mit diesem verschlüsselt keine "
                  "Schlüssel-Tiefe jedes Byte");
    text += ". ";
    if (clear.ofStream && clear.cancelling == clear.meeting)
        return text + Tr("Mit diesem Code und dieser Schlüssel-Tiefe bliebe jedes Byte "
                         "unverschlüsselt");
    if (clear.ofStream)
        // TRANSLATORS: %1 of the %2 characters of the code leave the bytes they meet unchanged.
        return text + Filled(TrN("Mit diesem Code und dieser Schlüssel-Tiefe bliebe jedes Byte "
                                 "unverschlüsselt, das auf eines der %2 Code-Zeichen trifft",
                                 "Mit diesem Code und dieser Schlüssel-Tiefe bliebe jedes Byte "
                                 "unverschlüsselt, das auf %1 der %2 Code-Zeichen trifft",
                                 clear.cancelling, GroupedNumber(clear.cancelling)),
                             {GroupedNumber(clear.cancelling), GroupedNumber(clear.meeting)});
    text += TrN("Mit diesem Code und dieser Schlüssel-Tiefe bliebe 1 Byte unverschlüsselt",
                "Mit diesem Code und dieser Schlüssel-Tiefe blieben %1 Bytes unverschlüsselt",
                clear.bytes, GroupedNumber(clear.bytes));
    text += ": ";
    text += TrN("Bei dieser Tiefe ändert ein Code-Zeichen nichts",
                "Bei dieser Tiefe ändern %1 Code-Zeichen nichts", clear.cancelling,
                GroupedNumber(clear.cancelling));
    return text;
}

} // namespace tolvaran
