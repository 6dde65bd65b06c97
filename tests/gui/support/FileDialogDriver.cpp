#include "support/FileDialogDriver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTimer>

namespace tolvaran::test {

namespace {
constexpr char kDriverName[] = "fileDialogDriver";
}

std::shared_ptr<std::vector<SeenFileDialog>> AnswerFileDialogs(const QStringList& answers,
                                                               int timeoutMs) {
    auto seen = std::make_shared<std::vector<SeenFileDialog>>();
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QString::fromLatin1(kDriverName));
    timer->setInterval(20);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    // A dialog object is shown again and again; a showing ends when it finishes.
    auto showingOpen = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        if (deadline->hasExpired() || seen->size() >= static_cast<std::size_t>(answers.size())) {
            timer->deleteLater();
            return;
        }
        if (*showingOpen)
            return;
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen->push_back({dialog->windowTitle(), dialog->acceptMode(), dialog->fileMode(),
                         dialog->options(), dialog->defaultSuffix(),
                         nameEdit ? nameEdit->text() : QString(),
                         dialog->directory().absolutePath()});
        *showingOpen = true;
        // Each showing gets the whole time: a slow build must not leave a later one unanswered.
        *deadline = QDeadlineTimer(timeoutMs);
        QObject::connect(
            dialog, &QDialog::finished, timer, [showingOpen] { *showingOpen = false; },
            Qt::SingleShotConnection);
        const QString answer = answers.at(static_cast<qsizetype>(seen->size() - 1));
        if (answer.isNull()) {
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        // Queued, so that a question the dialog asks on accepting runs outside this timer. The
        // name is typed right before accepting: a folder that finishes loading in between puts
        // the name offered at the showing back into the field.
        QTimer::singleShot(0, dialog, [dialog, nameEdit, answer] {
            if (nameEdit)
                nameEdit->setText(answer);
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
    });
    timer->start();
    return seen;
}

void StopAnsweringFileDialogs() {
    for (QTimer* timer : qApp->findChildren<QTimer*>(QString::fromLatin1(kDriverName)))
        delete timer;
}

} // namespace tolvaran::test
