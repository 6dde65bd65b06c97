#include "mainwindow/FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <sys/stat.h>

namespace tolvaran {

namespace {

constexpr char kUriList[] = "text/uri-list";

// The addresses of a uri-list (RFC 2483): one a line, lines starting with '#' are comments.
QList<QByteArray> UriLines(const QByteArray& list) {
    QList<QByteArray> lines;
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray address = line.trimmed();
        if (!address.isEmpty() && !address.startsWith('#'))
            lines.append(address);
    }
    return lines;
}

} // namespace

std::optional<std::string> DroppedFile(const QMimeData& mime) {
    const QList<QByteArray> addresses = UriLines(mime.data(QString::fromLatin1(kUriList)));
    if (addresses.size() != 1)
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded(addresses.constFirst(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        return std::nullopt;
    // The path's bytes as the address spells them: a name that is no valid UTF-8 stays intact.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    struct stat st {};
    if (path.isEmpty() || path.contains('\0') || ::stat(path.constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return path.toStdString();
}

FileDrop::FileDrop(QWidget* window, std::function<void(const std::string&)> take)
    : QObject(window), m_take(std::move(take)) {
    // The widgets that take drops of their own (the editor's text area, the depth field) see
    // a drag before the window does; the others hand it on to the window.
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->window() == window)
            child->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* drag = static_cast<QDropEvent*>(event);
    const QMimeData* mime = drag->mimeData();
    if (mime == nullptr || !mime->hasFormat(QString::fromLatin1(kUriList)))
        return false; // text and the like: the widget's own business
    const std::optional<std::string> path = DroppedFile(*mime);
    if (!path) {
        drag->ignore();
        return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    if (type == QEvent::Drop)
        m_take(*path);
    return true;
}

} // namespace tolvaran
