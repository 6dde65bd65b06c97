#include "widgets/QtGerman.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>

namespace tolvaran {

namespace {

const QLocale& German() {
    static const QLocale german(QLocale::German, QLocale::Germany);
    return german;
}

// The file model's columns as they are, but for the size and date texts, which take the
// program's default locale (German, unless a catalog speaks another language).
class ProgramLocaleFileDetails : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        constexpr int kSize = 1;
        constexpr int kDate = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr ||
            (index.column() != kSize && index.column() != kDate))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kSize && !files->isDir(source))
            return QLocale().formattedDataSize(files->size(source));
        if (index.column() == kDate) {
            const QDateTime modified = files->lastModified(source);
            if (modified.isValid())
                return QLocale().toString(modified, QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

bool LoadQtGerman(QCoreApplication& app) {
    QLocale::setDefault(German());
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_de"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void ShowFileDetailsInProgramLocale(QFileDialog* dialog) {
    dialog->setProxyModel(new ProgramLocaleFileDetails(dialog));
    // The German texts are longer than the widths Qt gives these columns ("170 Bytes",
    // "Textdokument", "Änderungsdatum"): they take the width of what they show.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr)
        return;
    for (const int column : {1, 2, 3})
        view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // The name takes the room the details leave, so that none of them, "Änderungsdatum" last,
    // is ever cut off at the right; the dialog comes up wide enough for names of some length
    // beside them (within the screen).
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    int wide = dialog->fontMetrics().averageCharWidth() * 120;
    if (const QScreen* screen = dialog->screen())
        wide = std::min(wide, screen->availableGeometry().width() * 9 / 10);
    if (dialog->width() < wide)
        dialog->resize(wide, dialog->height());
}

} // namespace tolvaran
