#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>

// Lays its items out left to right at their ideal sizes and wraps into further rows when the
// width runs out; `spacing` separates neighbours in a row and the rows. The first item of a row
// never wraps, so an item wider than the width sits alone in its row and overhangs.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(double spacing = 8, QWidget* parent = nullptr);
    ~FlowLayout() override;

    struct Arrangement {
        QList<QPointF> positions;  // top-left of each item
        QSizeF size;               // total size
    };
    // The arrangement of items of the given ideal sizes under a width limit (none: one row).
    static Arrangement arrange(const QList<QSizeF>& sizes, std::optional<double> widthLimit, double spacing);

    void setFlowSpacing(double spacing);
    int spacing() const override { return int(spacing_); }
    void setSpacing(int spacing) override { setFlowSpacing(spacing); }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The visible items and their ideal sizes.
    QList<QLayoutItem*> visibleItems(QList<QSizeF>* sizes) const;

    QList<QLayoutItem*> items_;
    double spacing_ = 8;
};
