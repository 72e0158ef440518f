#pragma once

#include <QStyledItemDelegate>

class PhotoStore;

// Cells of the table list: the name with its colour-label bar, thumbnail and pick badges, and the
// rating as five stars; every other column is plain text.
class ListCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    ListCellView(PhotoStore& store, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the parts of a name cell go; the pick flag sits rightmost, the "G" left of it.
    struct NameLayout {
        QRect colorBar, thumbnail, spBadge, gBadge, name;
    };
    static NameLayout nameLayout(const QRect& cell, bool spBadge, bool gBadge);

private:
    PhotoStore& store_;
};
