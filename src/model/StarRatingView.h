#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>

// Five clickable stars that set a rating. The view keeps no rating of its own choosing: a click on
// star i reports i through onRate (also for the star of the current rating; clearing or toggling
// is the caller's decision), and the caller sets the new rating.
class StarRatingView : public QWidget {
    Q_OBJECT
public:
    using RateHandler = std::function<void(int)>;

    explicit StarRatingView(int rating = 0, RateHandler onRate = {}, QWidget* parent = nullptr);

    int rating() const { return rating_; }
    void setRating(int rating);
    void setOnRate(RateHandler onRate) { onRate_ = std::move(onRate); }

    // Cell of star i (1-5), in widget coordinates; the 4-point gaps between cells are not stars.
    QRectF starRect(int i) const;
    // The star under `pos`, or 0.
    int starAt(const QPointF& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void rated(int star);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int rating_ = 0;
    RateHandler onRate_;
    int pressedStar_ = 0;
};
