#include "mainwindow/FileDrop.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <sys/stat.h>

namespace tolvaran {

namespace {

constexpr char kUriList[] = "text/uri-list";

} // namespace

std::optional<std::string> DroppedFile(const QMimeData& mime) {
    // Qt reads the address list itself; on X11 the raw list is not always to be had once the
    // drop has happened.
    const QList<QUrl> urls = mime.urls();
    if (urls.size() != 1)
        return std::nullopt;
    const QUrl& url = urls.constFirst();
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
    if (type == QEvent::DragLeave)
        m_drag.reset();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* drag = static_cast<QDropEvent*>(event);
    // What a drag carries is judged when it enters and kept for its drop: on X11 the data of a
    // drop from another program cannot always be read again once it has been dropped.
    if (type == QEvent::DragEnter || !m_drag) {
        const QMimeData* mime = drag->mimeData();
        m_drag = Drag{mime != nullptr && mime->hasFormat(QString::fromLatin1(kUriList)),
                      mime != nullptr ? DroppedFile(*mime) : std::nullopt};
    }
    const Drag current = *m_drag;
    if (type == QEvent::Drop)
        m_drag.reset();
    if (!current.addresses)
        return false; // text and the like: the widget's own business
    // While a modal box or file dialog waits for an answer, the handler that asked still
    // holds the paths it checked: the source must not change under it.
    if (!current.file || QApplication::activeModalWidget() != nullptr) {
        drag->ignore();
        return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    if (type == QEvent::Drop)
        m_take(*current.file);
    return true;
}

} // namespace tolvaran
