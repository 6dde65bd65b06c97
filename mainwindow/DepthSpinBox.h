#pragma once
// The depth field. Digits, signs and decimal separators may be typed; the text is brought back
// into the range 1 to 2147483647 only when the field loses the focus to another control of its
// window. Until then a run reads the depth as typed (`typedValue`), so a typed 0 or a negative
// depth reaches it. Text that spells no integer ("2,5", "1.000", "", "-") stands for the
// minimum; a separator is never read as grouping, whatever the locale.

#include <QSpinBox>

namespace tolvaran {

class DepthSpinBox : public QSpinBox {
    Q_OBJECT

  public:
    explicit DepthSpinBox(QWidget* parent = nullptr);

    // The integer that the text spells now, or the minimum when it spells none.
    int typedValue() const;

  protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace tolvaran
