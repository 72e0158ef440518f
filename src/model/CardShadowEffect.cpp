#include "model/CardShadowEffect.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box-blur pass over a line of alpha values, radius r, edges held at zero.
void boxLine(const uchar* in, uchar* out, int n, int r) {
    const int window = 2 * r + 1;
    int sum = 0;
    for (int i = 0; i <= std::min(r, n - 1); ++i) sum += in[i];
    for (int i = 0; i < n; ++i) {
        out[i] = uchar((sum + window / 2) / window);
        const int add = i + r + 1, drop = i - r;
        if (add < n) sum += in[add];
        if (drop >= 0) sum -= in[drop];
    }
}

// Three box passes each way come close to a Gaussian of the same extent.
void blurAlpha(QImage& alpha, int radius) {
    if (radius < 1) return;
    const int r = std::max(1, radius / 3);
    const int w = alpha.width(), h = alpha.height();
    std::vector<uchar> in(size_t(std::max(w, h))), out(in.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar* row = alpha.scanLine(y);
            boxLine(row, out.data(), w, r);
            std::copy(out.begin(), out.begin() + w, row);
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) in[size_t(y)] = alpha.scanLine(y)[x];
            boxLine(in.data(), out.data(), h, r);
            for (int y = 0; y < h; ++y) alpha.scanLine(y)[x] = out[size_t(y)];
        }
    }
}

}  // namespace

CardShadowEffect::CardShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void CardShadowEffect::setBlurRadius(qreal radius) {
    blur_ = std::max<qreal>(0, radius);
    changed();
}

void CardShadowEffect::setOffset(qreal dx, qreal dy) {
    offset_ = QPointF(dx, dy);
    changed();
}

void CardShadowEffect::setColor(const QColor& color) {
    color_ = color;
    changed();
}

void CardShadowEffect::setCornerRadius(qreal radius) {
    corner_ = std::max<qreal>(0, radius);
    changed();
}

void CardShadowEffect::changed() {
    cached_ = QImage();
    updateBoundingRect();
    update();
}

QRectF CardShadowEffect::boundingRectFor(const QRectF& rect) const {
    return rect.united(rect.translated(offset_).adjusted(-blur_, -blur_, blur_, blur_));
}

QImage CardShadowEffect::shadowFor(QSize cardSize, qreal dpr) const {
    if (!cached_.isNull() && cachedSize_ == cardSize && qFuzzyCompare(cachedDpr_, dpr)) return cached_;
    const int margin = int(std::ceil(blur_ * dpr));
    const QSize device(int(std::ceil(cardSize.width() * dpr)) + 2 * margin,
                       int(std::ceil(cardSize.height() * dpr)) + 2 * margin);
    QImage alpha(device, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(margin, margin, cardSize.width() * dpr, cardSize.height() * dpr), corner_ * dpr,
                            corner_ * dpr);
        p.fillPath(card, QColor(0, 0, 0, 255));
    }
    blurAlpha(alpha, margin);
    QImage shadow(device, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.drawImage(0, 0, alpha);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), color_);
    }
    shadow.setDevicePixelRatio(dpr);
    cached_ = shadow;
    cachedSize_ = cardSize;
    cachedDpr_ = dpr;
    return cached_;
}

void CardShadowEffect::draw(QPainter* painter) {
    const QRectF card = sourceBoundingRect(Qt::LogicalCoordinates);
    if (color_.alpha() > 0 && !card.isEmpty()) {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QImage shadow = shadowFor(card.size().toSize(), dpr);
        const QPointF origin = card.topLeft() + offset_ - QPointF(1, 1) * (std::ceil(blur_ * dpr) / dpr);
        painter->drawImage(origin, shadow);
    }
    // A child with an effect of its own opens a second painter on the same device, which only
    // works when the card is rendered off screen first.
    const auto* widget = qobject_cast<const QWidget*>(parent());
    const QList<QWidget*> children = widget ? widget->findChildren<QWidget*>() : QList<QWidget*>();
    if (std::none_of(children.cbegin(), children.cend(), [](const QWidget* w) { return w->graphicsEffect(); })) {
        drawSource(painter);
        return;
    }
    QPoint at;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &at, QGraphicsEffect::NoPad);
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(at, pixmap);
    painter->restore();
}

namespace DarkCard {

void install(QWidget* card) {
    auto* shadow = new CardShadowEffect(card);
    shadow->setCornerRadius(10);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 110));
    card->setGraphicsEffect(shadow);
}

void paint(QWidget* card) {
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, QColor(28, 28, 30, 235));
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.drawPath(path);
}

}  // namespace DarkCard
