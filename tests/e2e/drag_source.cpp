// A drag source for end-to-end tests, like a file manager: a small window at the top left of
// the screen that starts a drag of the given addresses (text/uri-list, plus their text) when
// pressed. Prints "gezogen: ACTION" when the drag has ended, "abgelehnt" when nobody took it.
//   drag_source URL...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class DragSource : public QWidget {
  public:
    explicit DragSource(QList<QUrl> urls) : m_urls(std::move(urls)) {
        setWindowTitle(QStringLiteral("Ziehquelle"));
        setFixedSize(120, 80);
        move(0, 0);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* mime = new QMimeData;
        mime->setUrls(m_urls);
        QStringList text;
        for (const QUrl& url : m_urls)
            text << url.toString();
        mime->setText(text.join('\n'));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction);
        std::printf(action == Qt::IgnoreAction ? "abgelehnt\n" : "gezogen: %d\n", int(action));
        std::fflush(stdout);
    }

  private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls << QUrl::fromEncoded(argv[i]);
    DragSource source(urls);
    source.show();
    return QApplication::exec();
}
