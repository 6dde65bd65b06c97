// Forms keep their sizes at 120 pixels per inch, where they were laid out; they are scaled once
// to Qt's logical 96 pixels per inch when they are built.
#include "widgets/FormScale.h"

#include <QFont>
#include <QLayout>
#include <QVariant>
#include <QWidget>

namespace tolvaran {

int Scaled(int pixels) {
    return qRound(pixels * kFormScale);
}

namespace {

QSize ScaledLimit(QSize size) {
    auto one = [](int v) { return v == 0 || v >= QWIDGETSIZE_MAX ? v : Scaled(v); };
    return {one(size.width()), one(size.height())};
}

void ScaleLayout(QLayout* layout) {
    if (layout == nullptr)
        return;
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(Scaled(m.left()), Scaled(m.top()), Scaled(m.right()),
                               Scaled(m.bottom()));
    layout->setSpacing(Scaled(layout->spacing()));
}

} // namespace

// Font sizes are given as pixel heights at 120 dpi in the dynamic property "pixelHeight120".
void ScaleFont(QWidget* widget) {
    const QVariant height = widget->property("pixelHeight120");
    if (!height.isValid())
        return;
    QFont font = widget->font();
    font.setPixelSize(Scaled(height.toInt()));
    widget->setFont(font);
}

// Children placed by coordinates are moved and sized; those in layouts get their limits scaled.
void ScaleChildren(QWidget* parent) {
    ScaleLayout(parent->layout());
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        ScaleFont(child);
        child->setMinimumSize(ScaledLimit(child->minimumSize()));
        child->setMaximumSize(ScaledLimit(child->maximumSize()));
        if (parent->layout() == nullptr) {
            const QRect g = child->geometry();
            child->setGeometry(Scaled(g.x()), Scaled(g.y()), Scaled(g.width()), Scaled(g.height()));
        }
        ScaleChildren(child);
    }
}

} // namespace tolvaran
