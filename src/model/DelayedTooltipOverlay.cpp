#include "model/DelayedTooltipOverlay.h"

#include "model/AppTheme.h"
#include "model/DelayedTooltipModifier.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr int kPadX = 8;
constexpr int kPadY = 4;
constexpr int kShadow = 3;        // shadow radius, drawn inside the widget's margin
constexpr int kDrop = 28;         // the bubble hangs this far below the control's bottom edge
constexpr qreal kRadius = 5;
constexpr double kTextSize = 11;

}  // namespace

DelayedTooltipOverlay* DelayedTooltipOverlay::attach(QWidget* control, const QString& text, double delay) {
    if (!control) return nullptr;
    return new DelayedTooltipOverlay(control, text, delay);
}

DelayedTooltipOverlay::DelayedTooltipOverlay(QWidget* control, const QString& text, double delay)
    : QWidget(control->window()), control_(control) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();

    modifier_ = new DelayedTooltipModifier(text, delay, this);
    modifier_->watch(control);
    connect(modifier_, &DelayedTooltipModifier::showingChanged, this, &DelayedTooltipOverlay::onShowingChanged);
    // The bubble belongs to the control, even though it lives in the control's window.
    connect(control, &QObject::destroyed, this, &QObject::deleteLater);

    fade_ = new QVariantAnimation(this);
    fade_->setDuration(100);
    fade_->setEasingCurve(QEasingCurve::InQuad);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toReal();
        update();
    });
}

QSize DelayedTooltipOverlay::bubbleSize() const {
    const QFontMetrics fm(AppTheme::systemFont(kTextSize));
    const QString text = modifier_ ? modifier_->text() : QString();
    return QSize(fm.horizontalAdvance(text) + 2 * kPadX, fm.height() + 2 * kPadY);
}

QSize DelayedTooltipOverlay::sizeHint() const {
    return bubbleSize() + QSize(2 * kShadow, 2 * kShadow);
}

void DelayedTooltipOverlay::place() {
    if (!control_ || !parentWidget()) return;
    const QSize bubble = bubbleSize();
    const QRect c(control_->mapTo(parentWidget(), QPoint(0, 0)), control_->size());
    const int left = c.x() + (c.width() - bubble.width()) / 2;
    const int top = c.bottom() + 1 + kDrop - bubble.height();
    setGeometry(QRect(QPoint(left - kShadow, top - kShadow), sizeHint()));
}

void DelayedTooltipOverlay::onShowingChanged(bool showing) {
    if (!showing) {
        fade_->stop();
        hide();
        return;
    }
    place();
    raise();
    opacity_ = 0;
    show();
    fade_->start();
}

void DelayedTooltipOverlay::paintEvent(QPaintEvent*) {
    if (!modifier_ || modifier_->text().isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);

    const QRectF bubble = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);

    // Soft shadow: a few widening, fading outlines around the bubble.
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= kShadow; ++i) {
        QColor shade(0, 0, 0, int(255 * 0.33 * (kShadow + 1 - i) / (kShadow + 1) / 2));
        p.setPen(QPen(shade, 1));
        p.drawRoundedRect(bubble.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), kRadius + i, kRadius + i);
    }

    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    QPainterPath shape;
    shape.addRoundedRect(bubble, kRadius, kRadius);
    p.fillPath(shape, material);

    QColor outline = AppTheme::textSecondary();
    outline.setAlphaF(outline.alphaF() * 0.3);
    p.setPen(QPen(outline, 0.5));
    p.drawPath(shape);

    p.setFont(AppTheme::systemFont(kTextSize));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(bubble.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignCenter | Qt::TextSingleLine,
               modifier_->text());
}
