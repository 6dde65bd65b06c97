#include "widgets/GettextTranslator.h"

#include "engine/Translate.h"
#include "widgets/QtGerman.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace tolvaran {

QString GettextTranslator::translate(const char* context, const char* sourceText,
                                     const char* /*disambiguation*/, int /*n*/) const {
    if (context == nullptr || sourceText == nullptr)
        return {};
    const std::optional<std::string> found = TrIn(context, sourceText);
    // A null text sends Qt on to its next translator, and at last to the source text.
    return found ? QString::fromStdString(*found) : QString();
}

void InstallTranslations(QCoreApplication& app) {
    const std::string language = CatalogLanguage();
    if (language.empty()) {
        LoadQtGerman(app);
    } else {
        // The locale's own formats; Qt's texts in the catalog's language (English is Qt's own).
        QLocale::setDefault(QLocale::system());
        auto* qt = new QTranslator(&app);
        if (qt->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
        else
            delete qt;
    }
    QCoreApplication::installTranslator(new GettextTranslator(&app));
}

} // namespace tolvaran
