#pragma once
// Answers the next showings of a Qt file dialog from outside the handler that shows it: polls
// until QApplication::activeModalWidget() is a visible QFileDialog, records how it is set up,
// types a name into its file name field and confirms, or cancels. Checks belong in the test
// body, after the handler has returned.
//
//     auto seen = tolvaran::test::AnswerFileDialogs({"/tmp/x/a.txt"});
//     Control<QToolButton>(&window, "cmdOpenSource")->click();
//     QCOMPARE(seen->at(0).fileMode, QFileDialog::ExistingFile);

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace tolvaran::test {

struct SeenFileDialog {
    QString title;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::Options options;
    QString defaultSuffix;
    QString offeredName; // the file name field as the dialog came up
    QString directory;
};

// One answer per showing, in order: a name to type and confirm, or a null QString to cancel.
// The returned list grows by one record per showing answered.
std::shared_ptr<std::vector<SeenFileDialog>> AnswerFileDialogs(const QStringList& answers,
                                                               int timeoutMs = 60000);

// Drops every answer still waiting, so that none reaches the next test.
void StopAnsweringFileDialogs();

} // namespace tolvaran::test
