#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>

class QWidget;

// A soft shadow under a rounded card. The shadow is drawn once per card size and kept; the card
// itself is painted straight through, clipped to what changed. QGraphicsDropShadowEffect instead
// renders the whole card off screen and blurs it again on every update inside it, which for a
// progress card with an animated symbol means a full blur many times a second on the main thread.
class CardShadowEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit CardShadowEffect(QObject* parent = nullptr);

    void setBlurRadius(qreal radius);
    void setOffset(qreal dx, qreal dy);
    void setColor(const QColor& color);
    // The card's corner radius; the shadow follows the same outline.
    void setCornerRadius(qreal radius);

    QPointF offset() const { return offset_; }
    QColor color() const { return color_; }

    QRectF boundingRectFor(const QRectF& rect) const override;

    // The shadow drawn for a card of this size (device pixels at `dpr`); its origin lies
    // `blurRadius()` to the left of and above the card, before the offset.
    QImage shadowFor(QSize cardSize, qreal dpr) const;

protected:
    void draw(QPainter* painter) override;

private:
    void changed();

    qreal blur_ = 1;
    qreal corner_ = 0;
    QPointF offset_{8, 8};
    QColor color_{63, 63, 63, 180};
    mutable QImage cached_;
    mutable QSize cachedSize_;
    mutable qreal cachedDpr_ = 0;
};

// The dark floating card of the progress bars: a nearly opaque fill with 10-pixel corners and a
// faint rim, over a soft shadow.
namespace DarkCard {
// Gives `card` its shadow.
void install(QWidget* card);
// Paints the card; called from its paintEvent.
void paint(QWidget* card);
}  // namespace DarkCard
