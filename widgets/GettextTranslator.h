#pragma once
// The window's texts from the same gettext catalog as the engine's and the companion's: Qt asks
// its translators for every text of a form (the uic-made setupUi) and of Qt itself.

#include <QTranslator>

class QCoreApplication;

namespace tolvaran {

// Answers Qt from the catalog: a form's text under its form's class as gettext context
// (msgctxt "TfrmMainWin"), so that Qt's own texts, English at the source, never meet ours.
class GettextTranslator final : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
};

// After ChooseLanguage: the catalog for the forms, and Qt's own texts (file dialogs, buttons) in
// the catalog's language; German ones, as the program always had, when the texts are German.
void InstallTranslations(QCoreApplication& app);

} // namespace tolvaran
