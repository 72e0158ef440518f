#include "adjustments/DoubleClickResetSliderView.h"

#include "adjustments/AdjustmentNotifications.h"
#include "platform/NotificationCenter.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
const QColor kSliderAccent = QColor::fromRgbF(1.0f, 0.76f, 0.03f);
}

void AdjustmentNotifications::postActivity() {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(activity));
}

DoubleClickResetSlider::DoubleClickResetSlider(double lower, double upper, double defaultValue, double step,
                                               double bigStep, QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper), default_(defaultValue), step_(step), bigStep_(bigStep),
      value_(defaultValue), shown_(defaultValue) {
    setFixedHeight(fixedHeight);
    setMinimumWidth(40);
    setFocusPolicy(Qt::NoFocus);
    ease_ = new QVariantAnimation(this);
    ease_->setDuration(150);
    ease_->setEasingCurve(QEasingCurve::OutCubic);
    connect(ease_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        update();
    });
}

void DoubleClickResetSlider::setValue(double value) {
    if (ease_->state() == QAbstractAnimation::Running) ease_->stop();
    value_ = shown_ = value;
    update();
}

double DoubleClickResetSlider::fraction(double v) const {
    if (!(lower_ < upper_)) return 0;
    return std::clamp((v - lower_) / (upper_ - lower_), 0.0, 1.0);
}

double DoubleClickResetSlider::snapped(double v) const {
    // std::round takes halves away from zero.
    return step_ > 0 ? step_ * std::round(v / step_) : v;
}

void DoubleClickResetSlider::write(double v) {
    if (ease_->state() == QAbstractAnimation::Running) ease_->stop();
    value_ = shown_ = v;
    update();
    emit valueEdited(v);
}

void DoubleClickResetSlider::updateValue(double x, double width) {
    if (!(width > 0)) return;
    const double f = std::clamp(x / width, 0.0, 1.0);
    write(snapped(lower_ + f * (upper_ - lower_)));
}

void DoubleClickResetSlider::scrollStep(double direction, bool shift) {
    double v = value_ + direction * (shift ? bigStep_ : step_);
    if (v <= lower_) v = lower_;
    else if (v > upper_) v = upper_;
    write(snapped(v));
    AdjustmentNotifications::postActivity();
}

void DoubleClickResetSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    updateValue(event->position().x(), width());
    AdjustmentNotifications::postActivity();
    event->accept();
}

void DoubleClickResetSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    updateValue(event->position().x(), width());
    AdjustmentNotifications::postActivity();
    event->accept();
}

void DoubleClickResetSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    update();
}

void DoubleClickResetSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    const double from = shown_;
    value_ = default_;
    emit valueEdited(default_);
    // The value changes at once; the thumb and the stretch ease to it.
    ease_->stop();
    ease_->setStartValue(from);
    ease_->setEndValue(default_);
    ease_->start();
    AdjustmentNotifications::postActivity();
    event->accept();
}

void DoubleClickResetSlider::wheelEvent(QWheelEvent* event) {
    // Every wheel event over the slider is taken, so nothing around it scrolls.
    event->accept();
    QPoint delta = event->angleDelta();
    // Some systems turn Shift+wheel into a horizontal scroll.
    const double notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
    if (std::abs(notches) <= 0.1) return;
    scrollStep(notches > 0 ? 1 : -1, event->modifiers() & Qt::ShiftModifier);
}

void DoubleClickResetSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double cy = height() / 2.0;
    const double fv = fraction(shown_), fd = fraction(default_);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, int(0.18 * 255)));
    p.drawRoundedRect(QRectF(0, cy - 2.5, W, 5), 2.5, 2.5);
    const double a = W * std::min(fd, fv), b = W * std::max(fd, fv);
    if (b > a) {
        p.setBrush(kSliderAccent);
        p.drawRoundedRect(QRectF(a, cy - 2.5, b - a, 5), 2.5, 2.5);
    }
    p.setBrush(QColor(255, 255, 255, int(0.65 * 255)));
    p.drawRect(QRectF(W * fd - 0.75, cy - 6, 1.5, 12));
    const QPointF thumb(W * fv, cy);
    p.setBrush(QColor(0, 0, 0, int(0.6 * 255 / 2)));
    p.drawEllipse(thumb + QPointF(0, 1), 9, 9);  // the drop shadow, softened by a larger disc
    p.setBrush(Qt::white);
    p.drawEllipse(thumb, 8, 8);
    if (dragging_) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kSliderAccent, 2));
        p.drawEllipse(thumb, 10, 10);
    }
}
