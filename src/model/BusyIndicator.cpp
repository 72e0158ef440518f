#include "model/BusyIndicator.h"

#include <QPainter>

#include <algorithm>

BusyIndicator::BusyIndicator(int diameter, const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    setObjectName(QStringLiteral("busyIndicator"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(1.5, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor faint = color_;
    faint.setAlphaF(color_.alphaF() * 0.25);
    p.setPen(QPen(faint, pen));
    p.drawEllipse(ring);
    p.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, -angle_ * 16, 100 * 16);
}
