#include "mainwindow/DepthSpinBox.h"

#include <QLocale>

namespace tolvaran {

namespace {

bool IsSeparator(QChar c) {
    return c == u',' || c == u'.';
}

// Digits, signs and at least one decimal separator: text the field takes as typed, which
// spells no integer.
bool SpellsFraction(const QString& text) {
    bool separator = false;
    for (const QChar c : text) {
        if (IsSeparator(c))
            separator = true;
        else if (!c.isDigit() && c != u'+' && c != u'-')
            return false;
    }
    return separator;
}

} // namespace

DepthSpinBox::DepthSpinBox(QWidget* parent) : QSpinBox(parent) {
    QLocale plain = locale();
    plain.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    setLocale(plain);
}

QValidator::State DepthSpinBox::validate(QString& text, int& pos) const {
    if (SpellsFraction(text))
        return QValidator::Acceptable;
    return QSpinBox::validate(text, pos);
}

int DepthSpinBox::valueFromText(const QString& text) const {
    if (SpellsFraction(text))
        return minimum();
    return QSpinBox::valueFromText(text);
}

} // namespace tolvaran
