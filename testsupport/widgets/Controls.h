#pragma once
// Reaches a control by its object name, the name that the form description gives it, as a user
// of the window's public face would: the window keeps its form private.
//
//     QTest::mouseClick(Control<QToolButton>(window, "cmdCrypt"), Qt::LeftButton);
//
// A name that is missing, or names a control of another kind, ends the test program at once with
// a message that says which: a null control would only crash later, far from the cause.

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <memory>

// The kinds of control that the program's forms hold, so that a caller can name any of them.
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

namespace tolvaran::test {

template <class T> T* Control(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no control \"%s\" of kind %s below \"%s\"", name, T::staticMetaObject.className(),
               qPrintable(parent->objectName()));
    return found;
}

template <class T, class W> T* Control(const std::unique_ptr<W>& parent, const char* name) {
    return Control<T>(parent.get(), name);
}

} // namespace tolvaran::test
