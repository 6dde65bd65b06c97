#pragma once
// The depth field: a spin box whose value is the integer that its text spells, or its minimum
// when the text is no integer. A separator ("2,5", "2.5", "1,000,000") makes the text no
// integer: it is never read as a group separator, so digits are never silently joined.

#include <QSpinBox>

namespace tolvaran {

class DepthSpinBox : public QSpinBox {
    Q_OBJECT

  public:
    explicit DepthSpinBox(QWidget* parent = nullptr);

  protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
};

} // namespace tolvaran
