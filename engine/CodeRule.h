#pragma once
// The one rule for a code, the same in the window's code dialogs and in the companion's
// prompt, code file and code descriptor, so that a code one program takes the other takes
// too, and both code with the same bytes: the text as typed or read (UTF-8), less a byte-order
// mark at its start and its line end (LF, CR LF or a lone CR), must hold at least one
// character, only characters that Windows-1252 has, and at most kMaxCodeLength of them,
// counted as the Windows-1252 bytes that the cipher uses.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvaran {

inline constexpr std::size_t kMaxCodeLength = 65535;

// The longest line that can still hold a code: every character three bytes long in UTF-8 (€,
// the typographic quotes), with a byte-order mark and CR LF. A longer line is no code.
inline constexpr std::size_t kMaxCodeLineBytes = kMaxCodeLength * 3 + 3 + 2;

enum class CodeProblem { None, Empty, NotWindows1252, TooLong };

struct CheckedCode {
    CodeProblem problem = CodeProblem::None;
    std::string code;      // the Windows-1252 bytes, when there is no problem
    std::string_view text; // the part of the input that was checked (mark and line end off)
};

CheckedCode CheckCode(std::string_view typed);

} // namespace tolvaran
