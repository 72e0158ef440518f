#pragma once

#include "browser/ListSorting.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QUuid>

class GridThumbnailSource;

// Rows of the table list: the store's visible list in the table's own sort order.
class ListTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, PhotoRowRole };
    explicit ListTableModel(QObject* parent = nullptr);

    // A row's thumbnail frame; folders show a folder symbol there, the parent row an up arrow.
    static constexpr QSize thumbnailSize{50, 34};
    enum class Symbol { folder, parentFolder };
    static QPixmap symbol(Symbol kind);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the rows (sorted by the current keys).
    void reload(const QList<PhotoItem>& visible);
    void setSortKeys(const QList<ListSorting::SortKey>& keys) { keys_ = keys; }
    const QList<ListSorting::SortKey>& sortKeys() const { return keys_; }
    void setThumbnailSource(GridThumbnailSource* source) { thumbs_ = source; }

    const QList<PhotoItem>& rows() const { return rows_; }
    const PhotoItem* photoAt(int row) const { return row >= 0 && row < rows_.size() ? &rows_[row] : nullptr; }
    std::optional<int> rowOf(const QUuid& id) const;
    const QHash<QUuid, int>& rowIndex() const { return rowByID_; }

private:
    QList<PhotoItem> rows_;
    QHash<QUuid, int> rowByID_;
    QList<ListSorting::SortKey> keys_;
    GridThumbnailSource* thumbs_ = nullptr;
    // Thumbnails scaled to the cell, by source file; redone only when the cached picture changes.
    struct Scaled {
        qint64 imageKey = 0;
        QPixmap pixmap;
    };
    mutable QCache<QString, Scaled> scaled_{4 * 1024};  // cost in KiB
};
