#pragma once
// The companion's texts for a terminal user: "NAME: reason" for a file, the cause named in
// plain words (the window's text where it already says it, with the old number kept where the
// window shows only a number), one way of quoting names, and the names that stand for the
// standard streams.

#include "cli/CliErrors.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tolvaran::cli {

// "I/O-Fehler 112 (Datenträger voll)", "Datei nicht gefunden": the window's text of `code`,
// followed by what the number means where the text is only the number.
std::string ErrorText(int code);

// Why a step on `path` failed with `code`, the system having said `systemError` (0 if it said
// nothing): "ist ein Ordner, keine Datei", "„a.txt“ ist kein Ordner", "das Dateisystem ist
// schreibgeschützt", "I/O-Fehler 112 (Datenträger voll)"; the window's text where the system's
// number adds nothing.
std::string Reason(int code, int systemError, const std::string& path);

// What the system says of `systemError`, in its words.
std::string SystemSays(int systemError);

// A name or path as it is safe to print on a terminal: as it is, unless it holds control
// characters or bytes that are no UTF-8; then quoted as GNU ls and the coreutils quote it for
// a shell, 'a'$'\r\033''[Kalles gut', so that nothing in a name can move the cursor, clear a
// line or break a line of a summary, and the name can be pasted back into a shell.
std::string ShownName(std::string_view name);

// A name in a message: „name“ (“name” in English), or ShownName's shell quoting where the name
// needs it. The words for the standard streams stay as they are.
std::string Quoted(std::string_view name);

// "NAME: TEXT." for a failed file step, NAME being how the user named the file, quoted.
std::string Describe(const FileError& error);

// "NAME: TEXT." for any message about one file.
std::string AboutFile(const std::string& path, const std::string& text);

// How a path given on the command line is named in messages: "-" becomes the stream.
std::string SourceName(const std::string& path);
std::string TargetName(const std::string& path);

} // namespace tolvaran::cli
