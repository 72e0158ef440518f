#include "model/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

FlowLayout::Arrangement FlowLayout::arrange(const QList<QSizeF>& sizes, std::optional<double> widthLimit,
                                            double spacing) {
    const double limit = widthLimit.value_or(std::numeric_limits<double>::infinity());
    Arrangement result;
    result.positions.reserve(sizes.size());
    double x = 0, y = 0, rowHeight = 0, maxWidth = 0;
    for (const QSizeF& size : sizes) {
        if (x > 0 && x + size.width() > limit) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.append(QPointF(x, y));
        x += size.width() + spacing;
        maxWidth = std::max(maxWidth, x - spacing);
        rowHeight = std::max(rowHeight, size.height());
    }
    result.size = QSizeF(maxWidth, y + rowHeight);
    return result;
}

void FlowLayout::setFlowSpacing(double spacing) {
    if (spacing_ == spacing) return;
    spacing_ = spacing;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem*> FlowLayout::visibleItems(QList<QSizeF>* sizes) const {
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;  // hidden widgets take no place
        visible.append(item);
        sizes->append(QSizeF(item->sizeHint()));
    }
    return visible;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    QList<QSizeF> sizes;
    visibleItems(&sizes);
    const Arrangement a = arrange(sizes, double(width - m.left() - m.right()), spacing_);
    return int(std::ceil(a.size.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    QList<QSizeF> sizes;
    visibleItems(&sizes);
    const QSizeF s = arrange(sizes, std::nullopt, spacing_).size;
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height()))) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
    // Narrower than the widest item the layout cannot get; the height follows the width.
    const QMargins m = contentsMargins();
    QList<QSizeF> sizes;
    visibleItems(&sizes);
    QSizeF widest;
    for (const QSizeF& s : sizes) widest = widest.expandedTo(s);
    return QSize(int(std::ceil(widest.width())), int(std::ceil(widest.height()))) +
           QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    QList<QSizeF> sizes;
    const QList<QLayoutItem*> visible = visibleItems(&sizes);
    const Arrangement a = arrange(sizes, double(area.width()), spacing_);
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const QPoint topLeft = area.topLeft() + a.positions[i].toPoint();
        visible[i]->setGeometry(QRect(topLeft, sizes[i].toSize()));
    }
}
