#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

// A read-only rating: five stars (earned ones gold, the rest faint outlines), or in compact form
// only the earned stars, and nothing at all for a rating below 1.
class StarDisplayView : public QWidget {
    Q_OBJECT
public:
    explicit StarDisplayView(int rating = 0, double size = 12, bool compact = false, QWidget* parent = nullptr);

    int rating() const { return rating_; }
    double starSize() const { return size_; }

    // Number of star glyphs drawn.
    int starCount() const;
    // Cell of star i (1-based), in widget coordinates.
    QRectF starRect(int i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // A star glyph filling `cell`: solid ("star.fill") or outlined ("star").
    static void paintStar(QPainter& painter, const QRectF& cell, bool filled, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int rating_ = 0;
    double size_ = 12;
    bool compact_ = false;
};
