#pragma once

#include "model/PhotoItem.h"

#include <QList>
#include <QString>

#include <optional>

// The table list's columns, texts and its own sort order (independent of the store's).
namespace ListSorting {

struct Column {
    QString id;
    QString title;
    int minWidth = 0;
    int width = 0;
    int maxWidth = 0;
    bool hiddenByDefault = false;
};
// The eight columns in display order; resolution, camera and lens start hidden.
const QList<Column>& allColumns();

struct SortKey {
    QString key;  // empty: no order
    bool ascending = true;
    friend bool operator==(const SortKey&, const SortKey&) = default;
};
// "key:true|..." of the sort keys, e.g. "date:false".
QString signature(const QList<SortKey>& keys);
// Folders and the parent row first in the given order, then the rest stably sorted by the first
// key; descending is the exact reverse of ascending, ties included.
QList<PhotoItem> applySorting(const QList<PhotoItem>& items, const QList<SortKey>& keys);

QString formatSize(qint64 bytes);
QString prettyKind(const PhotoItem& photo);
QString dateText(const PhotoItem& photo);
// Texts of the EXIF columns (empty when unknown).
QString resolutionText(const PhotoItem& photo);
QString cameraText(const PhotoItem& photo);
QString lensText(const PhotoItem& photo);

} // namespace ListSorting
