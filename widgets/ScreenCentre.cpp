#include "widgets/ScreenCentre.h"

#include "widgets/WindowSystem.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace tolvaran {

namespace {

QRect AvailableArea(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QRect CentredFrame(const QWidget* window) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(AvailableArea(window).center());
    return frame;
}

// Looks, for a few seconds, for the frame that the window manager makes once the window is
// shown, places the window once more by it and goes. Qt announces no change of the frame, and
// the window may have had its last event before the frame came, so it looks at short intervals.
// Moves by the user come only after the frame exists, so they are never undone.
class FrameWatch : public QObject {
  public:
    explicit FrameWatch(QWidget* window) : QObject(window), m_window(window), m_deadline(kWatchMs) {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(kLookMs);
    }

  private:
    static constexpr int kLookMs = 20;
    static constexpr int kWatchMs = 5000;

    void look() {
        // Asked of the platform window each time: the widget's own frame is not updated when
        // only the frame changes.
        const QWindow* handle = m_window->windowHandle();
        const QMargins margins = handle != nullptr ? handle->frameMargins() : QMargins();
        // While the frame is being made, the platform may guess margins from a frame that has
        // no size yet; those are not a frame.
        const bool framed = !margins.isNull() && margins.left() >= 0 && margins.top() >= 0 &&
                            margins.right() >= 0 && margins.bottom() >= 0;
        if (!framed && !m_deadline.hasExpired())
            return;
        if (framed) {
            QRect frame = QRect(QPoint(), m_window->size()).marginsAdded(margins);
            frame.moveCenter(AvailableArea(m_window).center());
            // The first placing left the window asking for north-west gravity, under which
            // the window manager puts the frame's corner where the inner corner is asked for.
            m_window->setGeometry(QRect(frame.topLeft(), m_window->size()));
        }
        m_timer.stop();
        deleteLater();
    }

    QWidget* m_window;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
};

} // namespace

void CentreOnScreen(QWidget* window) {
    if (OnWayland())
        return; // the compositor places the window; a client cannot
    if (window->frameGeometry() != window->geometry()) {
        window->move(CentredFrame(window).topLeft()); // the frame is known: place it
        return;
    }
    // Not framed yet: centre the inner area now, the frame when the window manager has made it.
    window->setGeometry(CentredFrame(window));
    new FrameWatch(window);
}

} // namespace tolvaran
