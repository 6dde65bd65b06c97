#pragma once
// The companion's texts for a terminal user: the window's error texts, with a plain word
// after a bare number, and the names that stand for the standard streams.

#include "cli/CliErrors.h"

#include <string>

namespace tolvaran::cli {

// "I/O-Fehler 112 (Datenträger voll)", "Datei nicht gefunden": the window's text of `code`,
// followed by what the number means where the text is only the number.
std::string errorText(int code);

// "NAME: TEXT." for a failed file step, NAME being how the user named the file.
std::string describe(const FileError& error);

// How a path given on the command line is named in messages: "-" becomes the stream.
std::string sourceName(const std::string& path);
std::string targetName(const std::string& path);

} // namespace tolvaran::cli
