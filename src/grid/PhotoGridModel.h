#pragma once

#include "model/PhotoItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <QVector>

#include <optional>

class GridThumbnailSource;

// The grid's rows: the store's visible list as last taken, with the selection and focus the cells
// draw. Changes arrive whole (apply / setSelection) and go out as the fewest row signals: a list
// with the same entries in the same order only reports the rows that draw differently.
class PhotoGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,  // QUuid
        SelectedRole,               // bool
        FocusedRole,                // bool
        SpacePickedRole,            // bool
        RatingRole,                 // int
        IsFolderRole,               // bool: a folder or the parent row
        PathRole,                   // QString: the primary file
        ThumbnailSourceRole,        // QString: the file the thumbnail comes from
    };

    explicit PhotoGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes a new list. Returns true when the rows were reset (entries or order changed).
    bool apply(const QList<PhotoItem>& list, int version, bool preferRAWOverJPG);
    void setSelection(const QSet<QUuid>& selection, const std::optional<QUuid>& focus);
    void setThumbnailSource(GridThumbnailSource* source) { thumbs_ = source; }
    void setShowFileExtension(bool show);

    // Direct access for the painter (no QVariant on the paint path).
    const QList<PhotoItem>& photos() const { return photos_; }
    const PhotoItem* photoAt(int row) const { return row >= 0 && row < photos_.size() ? &photos_[row] : nullptr; }
    const QString& sourceAt(int row) const { return sources_[row]; }
    // The name line of a row (made on first use, kept until the row changes).
    const QString& nameAt(int row) const;
    std::optional<int> rowOf(const QUuid& id) const;
    // Rows whose thumbnail comes from `path`.
    QList<int> rowsOfSource(const QString& path) const { return rowsBySource_.values(path); }
    int version() const { return version_; }
    const QSet<QUuid>& selection() const { return selection_; }
    const std::optional<QUuid>& focus() const { return focus_; }
    bool isSelected(int row) const { return row >= 0 && row < photos_.size() && selection_.contains(photos_[row].id); }
    bool isFocused(int row) const { return row >= 0 && row < photos_.size() && focus_ == photos_[row].id; }

signals:
    // Rows whose look changed without a reset (ascending, coalesced runs reported separately).
    void rowsRedrawn(int first, int last);

private:
    void rebuildIndex(bool preferRAWOverJPG);
    void emitRows(QVector<int> rows, const QList<int>& roles);

    QList<PhotoItem> photos_;
    QVector<QString> sources_;
    mutable QVector<QString> names_;
    QHash<QUuid, int> indexByID_;
    QMultiHash<QString, int> rowsBySource_;
    int version_ = -1;
    bool preferRAW_ = false;
    bool showFileExtension_ = true;
    QSet<QUuid> selection_;
    std::optional<QUuid> focus_;
    GridThumbnailSource* thumbs_ = nullptr;
};
