/*
 * Pushes and pops Qt's stack of override cursors, so instances may nest.
 */
#include "widgets/WaitCursor.h"

#include <QApplication>

namespace tolvaran {

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace tolvaran
