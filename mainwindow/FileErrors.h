#pragma once
// The errors of the editor view's file steps, shown by the application's error report.
// The path is given in its display form (UTF-8).

#include "engine/Errors.h"
#include "engine/Translate.h"

#include <string>

namespace tolvaran {

// A file that could not be read into the editor.
class EFOpenError : public Error {
  public:
    explicit EFOpenError(const std::string& displayPath)
        : Error(Filled(Tr("Kann Datei %1 nicht öffnen"), displayPath)) {}
};

// A snapshot file that could not be written.
class EFCreateError : public Error {
  public:
    explicit EFCreateError(const std::string& displayPath)
        : Error(Filled(Tr("Kann Datei %1 nicht erstellen"), displayPath)) {}
};

} // namespace tolvaran
