#pragma once
// Qt's own texts (file dialogs, context menus, standard buttons) in German, whatever the
// system's locale: the program's interface is German by design.

class QCoreApplication;

namespace tolvaran {

// Installs Qt's German translation into `app`. Returns false when it is not installed (the
// program then works on with Qt's English texts).
bool LoadQtGerman(QCoreApplication& app);

} // namespace tolvaran
