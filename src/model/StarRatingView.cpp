#include "model/StarRatingView.h"

#include "model/AppTheme.h"
#include "model/StarDisplayView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

constexpr double kStar = 16;
constexpr double kGap = 4;

}  // namespace

StarRatingView::StarRatingView(int rating, RateHandler onRate, QWidget* parent)
    : QWidget(parent), rating_(rating), onRate_(std::move(onRate)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StarRatingView::setRating(int rating) {
    if (rating_ == rating) return;
    rating_ = rating;
    update();
}

QRectF StarRatingView::starRect(int i) const {
    return QRectF((i - 1) * (kStar + kGap), (height() - kStar) / 2, kStar, kStar);
}

int StarRatingView::starAt(const QPointF& pos) const {
    for (int i = 1; i <= 5; ++i) {
        if (starRect(i).contains(pos)) return i;
    }
    return 0;
}

QSize StarRatingView::sizeHint() const {
    return QSize(int(5 * kStar + 4 * kGap), int(kStar));
}

void StarRatingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor empty = AppTheme::systemGray();
    empty.setAlphaF(0.3);
    for (int i = 1; i <= 5; ++i) {
        const bool filled = i <= rating_;
        StarDisplayView::paintStar(p, starRect(i), filled, filled ? AppTheme::starGold() : empty);
    }
}

void StarRatingView::mousePressEvent(QMouseEvent* event) {
    pressedStar_ = event->button() == Qt::LeftButton ? starAt(event->position()) : 0;
    event->accept();
}

void StarRatingView::mouseReleaseEvent(QMouseEvent* event) {
    const int star = pressedStar_;
    pressedStar_ = 0;
    // A click is a press and release on the same star.
    if (event->button() != Qt::LeftButton || star == 0 || starAt(event->position()) != star) return;
    event->accept();
    // The handler may replace itself or delete this view.
    const QPointer<StarRatingView> self(this);
    const RateHandler handler = onRate_;
    if (handler) handler(star);
    if (self) emit rated(star);
}
