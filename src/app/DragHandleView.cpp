#include "app/DragHandleView.h"

#include "app/ShellTheme.h"

#include <QMouseEvent>
#include <QPainter>

DragHandle::DragHandle(DragAxis axis, QWidget* parent) : QWidget(parent), axis_(axis) {
    if (axis_ == DragAxis::horizontal) {
        setFixedWidth(14);
        setCursor(Qt::SizeHorCursor);
    } else {
        setFixedHeight(14);
        setCursor(Qt::SizeVerCursor);
    }
    setAttribute(Qt::WA_Hover);
}

void DragHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = ShellTheme::accent();
    const QColor line = hovered_ ? ShellTheme::withAlpha(accent, 0.3) : QColor(142, 142, 147, 38);
    const QColor grip = hovered_ ? accent : QColor(142, 142, 147, 102);
    const QPointF c = QRectF(rect()).center();
    if (axis_ == DragAxis::horizontal) {
        p.fillRect(QRectF(c.x() - 0.5, 0, 1, height()), line);
        p.setPen(Qt::NoPen);
        p.setBrush(grip);
        p.drawRoundedRect(QRectF(c.x() - 2, c.y() - 20, 4, 40), 2, 2);
    } else {
        p.fillRect(QRectF(0, c.y() - 0.5, width(), 1), line);
        p.setPen(Qt::NoPen);
        p.setBrush(grip);
        p.drawRoundedRect(QRectF(c.x() - 20, c.y() - 2, 40, 4), 2, 2);
    }
}

void DragHandle::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void DragHandle::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void DragHandle::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragging_ = false;
    pressGlobal_ = e->globalPosition();
}

void DragHandle::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_)
        return;
    const QPointF d = e->globalPosition() - pressGlobal_;
    const double along = axis_ == DragAxis::horizontal ? d.x() : d.y();
    if (!dragging_ && std::hypot(d.x(), d.y()) < minDistance_)
        return;
    dragging_ = true;
    // The handle moves with the divider; measuring from where the press was and re-basing after
    // each applied change keeps the divider under the pointer.
    emit dragged(along);
}

void DragHandle::mouseReleaseEvent(QMouseEvent*) {
    if (pressed_ && dragging_)
        emit dragEnded();
    pressed_ = false;
    dragging_ = false;
}
