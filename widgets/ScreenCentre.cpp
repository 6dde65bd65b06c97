#include "widgets/ScreenCentre.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tolvaran {

namespace {

QRect CentredFrame(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    QRect frame = window->frameGeometry();
    if (screen != nullptr)
        frame.moveCenter(screen->availableGeometry().center());
    return frame;
}

// Waits for the first event after which the window has a frame, places it once more and goes. Moves
// by the user come only after the frame exists, so they are never undone.
class FrameWatch : public QObject {
  public:
    explicit FrameWatch(QWidget* window) : QObject(window), m_window(window) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && m_window->frameGeometry() != m_window->geometry()) {
            m_window->removeEventFilter(this);
            // The first placing left the window asking for north-west gravity, under which
            // the window manager puts the frame's corner where the inner corner is asked for.
            m_window->setGeometry(QRect(CentredFrame(m_window).topLeft(), m_window->size()));
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget* m_window;
};

} // namespace

void CentreOnScreen(QWidget* window) {
    if (window->frameGeometry() != window->geometry()) {
        window->move(CentredFrame(window).topLeft()); // the frame is known: place it
        return;
    }
    // Not framed yet: centre the inner area now, the frame when the window manager has made it.
    window->setGeometry(CentredFrame(window));
    new FrameWatch(window);
}

} // namespace tolvaran
