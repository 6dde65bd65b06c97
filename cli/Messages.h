#pragma once
// The companion's texts for a terminal user: the window's error texts, with a plain word
// after a bare number, and the names that stand for the standard streams.

#include "cli/CliErrors.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tolvaran::cli {

// "I/O-Fehler 112 (Datenträger voll)", "Datei nicht gefunden": the window's text of `code`,
// followed by what the number means where the text is only the number.
std::string ErrorText(int code);

// A name or path as it is safe to print on a terminal: as it is, unless it holds control
// characters or bytes that are no UTF-8; then quoted as GNU ls and the coreutils quote it for
// a shell, 'a'$'\r\033''[Kalles gut', so that nothing in a name can move the cursor, clear a
// line or break a line of a summary, and the name can be pasted back into a shell.
std::string ShownName(std::string_view name);

// "NAME: TEXT." for a failed file step, NAME being how the user named the file (shownName).
std::string Describe(const FileError& error);

// How a path given on the command line is named in messages: "-" becomes the stream.
std::string SourceName(const std::string& path);
std::string TargetName(const std::string& path);

} // namespace tolvaran::cli
