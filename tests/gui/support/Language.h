#pragma once
// The window's language switched inside one test program, as a program chooses it at its start.

#include "engine/Translate.h"
#include "widgets/GettextTranslator.h"

#include <QApplication>
#include <QByteArray>
#include <QTranslator>

namespace tolvaran::test {

// English through LANGUAGE ("en"), else (empty) the German of the forms; the catalogs from
// `localeDir`.
inline void SpeakLanguage(const QByteArray& language, const char* localeDir) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        qunsetenv(name);
    if (!language.isEmpty())
        qputenv("LANGUAGE", language);
    qputenv("LANG", "C.UTF-8");
    ChooseLanguage(localeDir);
    qDeleteAll(qApp->findChildren<QTranslator*>());
    InstallTranslations(*qApp);
}

} // namespace tolvaran::test
