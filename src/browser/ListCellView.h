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

private:
    PhotoStore& store_;
};
