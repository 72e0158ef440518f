#include "model/StarDisplayView.h"

#include "model/AppTheme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

QPainterPath starPath(const QRectF& cell) {
    const QPointF c = cell.center() + QPointF(0, cell.height() * 0.04);
    const double outer = std::min(cell.width(), cell.height()) * 0.5;
    const double inner = outer * 0.48;
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        const double r = (k % 2 == 0) ? outer : inner;
        const double a = -M_PI / 2 + k * M_PI / 5;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (k == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

}  // namespace

StarDisplayView::StarDisplayView(int rating, double size, bool compact, QWidget* parent)
    : QWidget(parent), rating_(rating), size_(size), compact_(compact) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int StarDisplayView::starCount() const {
    if (!compact_) return 5;
    return std::max(rating_, 0);
}

QRectF StarDisplayView::starRect(int i) const {
    const double s = std::max(size_, 0.0);
    return QRectF((i - 1) * s, (height() - s) / 2, s, s);
}

QSize StarDisplayView::sizeHint() const {
    const int count = starCount();
    if (count == 0) return QSize(0, 0);
    const double s = std::max(size_, 0.0);
    const double width = std::min(double(QWIDGETSIZE_MAX), std::ceil(count * s));
    return QSize(int(width), int(std::ceil(s)));
}

void StarDisplayView::paintEvent(QPaintEvent* event) {
    const int count = starCount();
    if (count == 0 || size_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the stars in the exposed area: a compact rating has no upper bound.
    const int first = std::max(1, int(std::floor(event->rect().left() / size_)) + 1);
    const int last = std::min(count, int(std::ceil((event->rect().right() + 1) / size_)));
    QColor empty = AppTheme::starEmpty();
    empty.setAlphaF(empty.alphaF() * 0.4);
    for (int i = first; i <= last; ++i) {
        const bool filled = compact_ || i <= rating_;
        paintStar(p, starRect(i), filled, filled ? AppTheme::starGold() : empty);
    }
}

void StarDisplayView::paintStar(QPainter& painter, const QRectF& cell, bool filled, const QColor& color) {
    const QPainterPath path = starPath(cell.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.save();
    if (filled) {
        painter.fillPath(path, color);
    } else {
        QPen pen(color, std::max(1.0, cell.width() / 12));
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    painter.restore();
}
