#pragma once
// Names as a terminal shows them and a shell reads them back: nothing in a name may move the
// cursor, clear a line or break a line of a message, and a suggested command must run on
// exactly the file it names when pasted.

#include <string>
#include <string_view>

namespace tolvaran {

// `name` as it is, unless it holds control characters (C0, DEL, C1) or bytes that are no
// UTF-8; then quoted as GNU ls and the coreutils quote it for a shell, 'a'$'\r\033''[Kalles
// gut': printable runs in '...', the others in $'...'.
std::string TerminalSafeName(std::string_view name);

// One word that a shell reads back as exactly `word`: as it is when it holds only letters,
// digits and /._-+,:@%, else quoted as TerminalSafeName quotes, also where it would not need
// to; a word that begins with '-' gets "./" before it, so that no program takes it for an
// option.
std::string ShellWord(std::string_view word);

} // namespace tolvaran
