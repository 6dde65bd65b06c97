#include "mainwindow/RunPainter.h"

#include "widgets/WindowSystem.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tolvaran {

namespace {

// How often the window system is answered while a run works: often enough for a window
// manager's ping (it waits seconds) and for the exposure of parts another window uncovered.
constexpr qint64 kAnswerNanoseconds = 100'000'000;

// One frame of the window's screen; 60 Hz where the screen does not say.
qint64 FrameNanoseconds(const QWidget* window) {
    const QScreen* screen = window->screen();
    const qreal rate = screen != nullptr && screen->refreshRate() > 1 ? screen->refreshRate() : 60;
    return std::clamp(static_cast<qint64>(1e9 / rate), qint64{4'000'000}, qint64{50'000'000});
}

} // namespace

RunPainter::RunPainter(QWidget* window) : QObject(window), m_window(window) {}

void RunPainter::gatherCaption(const QString& caption) {
    m_caption = caption;
    m_captionPending = true;
    gathered();
}

void RunPainter::presentCaption(const QString& caption) {
    m_caption = caption;
    m_captionPending = true;
    present();
}

void RunPainter::gathered() {
    if (!m_sincePresent.isValid() || m_sincePresent.nsecsElapsed() >= m_frameNanoseconds)
        present();
}

void RunPainter::gatherPaint(QWidget* changed) {
    if (m_unpainted != nullptr && m_unpainted != changed)
        m_unpainted->repaint();
    m_unpainted = changed;
    gathered();
}

void RunPainter::present() {
    if (m_captionPending) {
        m_captionPending = false;
        m_window->setWindowTitle(m_caption);
    }
    if (m_unpainted != nullptr) {
        m_unpainted->repaint();
        m_unpainted = nullptr;
    }
    if (!m_sinceAnswer.isValid() || m_sinceAnswer.nsecsElapsed() >= kAnswerNanoseconds)
        answerWindowSystem();
    m_frameNanoseconds = FrameNanoseconds(m_window);
    m_sincePresent.restart();
}

void RunPainter::awaitMinimized(const QList<QWidget*>& windows) {
    // A Wayland compositor never tells a client that its window was minimised: nothing to
    // wait for there.
    if (OnWayland())
        return;
    // Without a window manager nothing is minimised; the run then starts after the limit.
    constexpr qint64 kLimitMilliseconds = 500;
    const auto shown = [&windows] {
        return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
            return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
        });
    };
    QElapsedTimer clock;
    clock.start();
    while (shown() && !clock.hasExpired(kLimitMilliseconds)) {
        answerWindowSystem();
        QThread::msleep(2);
    }
}

void RunPainter::answerWindowSystem() {
    if (m_presenting)
        return;
    // Answers the window manager's ping, paints what another window uncovered and hears the
    // window manager's close, which X delivers among the input. The filter takes the input
    // itself out (keys and clicks are without effect during a run) and keeps back the few
    // other ways into a handler.
    m_presenting = true;
    qApp->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    m_presenting = false;
    m_sinceAnswer.restart();
}

bool RunPainter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken as the widget's own key, so that no shortcut or mnemonic fires; the key itself
        // is then taken out below.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        // Input during a run has no effect, neither now nor after the run.
        return true;
    case QEvent::Timer:
        // A widget's timer can click a button (a mnemonic's delayed click) and so start a
        // command inside the run. Its timers repeat, so the tick only waits for the run's end.
        return watched->isWidgetType();
    case QEvent::Close:
        // No window closes while a run works; a close of the main window is noted, and the
        // run ends after its pass and the program with it.
        if (watched == m_window || watched == m_window->windowHandle())
            m_closeRequested = true;
        event->ignore();
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // No file is taken while a run works.
        event->ignore();
        return true;
    default:
        return false;
    }
}

} // namespace tolvaran
