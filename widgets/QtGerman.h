#pragma once
// Qt's own texts (file dialogs, context menus, standard buttons) and the file dialogs' sizes,
// dates and file types in German, the program's own language, whatever the system's locale;
// only a catalog of another language (see GettextTranslator) sets them otherwise.

class QCoreApplication;
class QFileDialog;

namespace tolvaran {

// Installs Qt's German translation into `app` and makes German the default locale (file type
// names, number formats of Qt's widgets). Returns false when the translation is not installed
// (the program then works on with Qt's English texts).
bool LoadQtGerman(QCoreApplication& app);

// Qt's file model writes sizes and dates in the system's locale ("75 bytes", "16 Dec 2026"),
// not the default one: `dialog` (one of Qt's own, not the native one) shows them in the
// default locale (German, unless a catalog speaks another language), in columns as wide as
// their texts.
void ShowFileDetailsInProgramLocale(QFileDialog* dialog);

} // namespace tolvaran
