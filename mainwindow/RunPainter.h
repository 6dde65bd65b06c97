#pragma once
// Brings what a coding run sets in the window to the screen while the run holds the thread.
// The run gives the event loop no turn, so nothing would be painted and the window manager's
// ping would go unanswered until it ends. A pass on a small file sets its caption and a
// hundred bar positions in microseconds, far more than a screen shows: those are gathered and
// painted once per frame of the screen, each at most a frame late. Every 100 ms the window
// system is answered too (the ping, parts that another window uncovered, a close request);
// keys and clicks meanwhile have no effect.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class QWidget;

namespace tolvaran {

class RunPainter : public QObject {
  public:
    explicit RunPainter(QWidget* window);

    // A caption to show with the next frame.
    void gatherCaption(const QString& caption);
    // `changed` took a new value without painting it: it is painted with the next frame.
    void gatherPaint(QWidget* changed);
    // Shows `caption` and everything set before it now: the run may work a long while after it.
    void presentCaption(const QString& caption);
    // Shows everything set so far now.
    void present();
    // Lets the window system carry out the minimising of `windows` before the run holds the
    // thread, for at most a moment: a quick run's restore that came before it would be lost.
    void awaitMinimized(const QList<QWidget*>& windows);
    // Whether the window manager asked to close the window while a run held the thread (the
    // request itself was held back); true until the next run begins.
    bool closeRequested() const { return m_closeRequested; }
    void beginRun() { m_closeRequested = false; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void gathered();
    void answerWindowSystem();

    QWidget* m_window;
    QString m_caption;
    bool m_captionPending = false;
    bool m_presenting = false;
    bool m_closeRequested = false;
    QWidget* m_unpainted = nullptr;
    QElapsedTimer m_sincePresent;
    QElapsedTimer m_sinceAnswer;
    qint64 m_frameNanoseconds = 0;
};

} // namespace tolvaran
