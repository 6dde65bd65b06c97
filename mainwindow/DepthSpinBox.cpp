#include "mainwindow/DepthSpinBox.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <limits>
#include <optional>

namespace tolvaran {

namespace {

bool MayBeTyped(QChar c) {
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u',' || c == u'.';
}

// One optional sign and ASCII digits, within 32 bits; nothing else is an integer here.
std::optional<int> SpelledInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return std::nullopt;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > 1LL + std::numeric_limits<int>::max())
            return std::nullopt;
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// Sign and digits only, but too many for 32 bits: the keystroke that made it is refused.
bool Overflows(const QString& text) {
    const QStringView digits =
        QStringView(text).mid(text.startsWith(u'+') || text.startsWith(u'-'));
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    return !digits.isEmpty() && !SpelledInteger(text);
}

} // namespace

DepthSpinBox::DepthSpinBox(QWidget* parent) : QSpinBox(parent) {
    // Keyboard tracking keeps value() in step with the text while the user types.
    setKeyboardTracking(true);
}

int DepthSpinBox::typedValue() const {
    return SpelledInteger(text()).value_or(minimum());
}

QValidator::State DepthSpinBox::validate(QString& text, int& /*pos*/) const {
    for (const QChar c : text)
        if (!MayBeTyped(c))
            return QValidator::Invalid;
    return Overflows(text) ? QValidator::Invalid : QValidator::Acceptable;
}

int DepthSpinBox::valueFromText(const QString& text) const {
    // The spin box keeps its own value in range; the text keeps what was typed.
    return qBound(minimum(), SpelledInteger(text).value_or(minimum()), maximum());
}

QString DepthSpinBox::textFromValue(int value) const {
    return QString::number(value); // no grouping, in any locale
}

void DepthSpinBox::focusOutEvent(QFocusEvent* event) {
    // Another window taking the focus (a code dialog, a message box) leaves the field as
    // typed; only a move to another control of this window brings the text into range.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        if (QLineEdit* edit = lineEdit())
            QCoreApplication::sendEvent(edit, event);
        QWidget::focusOutEvent(event);
        return;
    }
    QSpinBox::focusOutEvent(event);
}

} // namespace tolvaran
