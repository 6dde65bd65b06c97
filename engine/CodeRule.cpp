/*
 * Peels a byte-order mark and one line end off the input, then lets the conversion to Windows-1252
 * decide; `text` views the caller's buffer, which must outlive the result.
 */
#include "engine/CodeRule.h"

#include "engine/Cp1252.h"

namespace tolvaran {

CheckedCode CheckCode(std::string_view typed) {
    CheckedCode checked;
    if (typed.starts_with("\xEF\xBB\xBF"))
        typed.remove_prefix(3);
    // LF comes off before CR, so CR LF goes whole; of two LFs the first stays.
    if (typed.ends_with('\n'))
        typed.remove_suffix(1);
    if (typed.ends_with('\r'))
        typed.remove_suffix(1);
    checked.text = typed;
    if (typed.empty()) {
        checked.problem = CodeProblem::Empty;
        return checked;
    }
    auto code = Utf8ToCp1252(typed);
    if (!code)
        checked.problem = CodeProblem::NotWindows1252;
    else if (code->size() > kMaxCodeLength)
        checked.problem = CodeProblem::TooLong;
    else
        checked.code = std::move(*code);
    return checked;
}

} // namespace tolvaran
