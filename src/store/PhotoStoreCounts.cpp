#include "store/PhotoStore.h"

#include <algorithm>

void PhotoStore::refreshDerivedCountsIfNeeded() {
    const int key = photosVersion;
    if (key == _derivedCountsKey) return;
    int count = 0;
    QHash<int, int> ratings;
    QHash<ColorLabel, int> labels;
    QSet<QString> categories;
    for (const PhotoItem& p : photos.get()) {
        if (p.isFolder || p.isParentFolder) continue;
        ++count;
        if (p.rating > 0) ++ratings[p.rating];
        if (p.colorLabel != ColorLabel::none) ++labels[p.colorLabel];
        if (p.aiCategory) categories.insert(*p.aiCategory);
    }
    QStringList sorted = categories.values();
    // Plain order: code points (UTF-16 order differs only beyond the BMP).
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    _cachedPhotoCount = count;
    _cachedRatingCounts = ratings;
    _cachedColorLabelCounts = labels;
    _cachedAICategories = sorted;
    _derivedCountsKey = key;
}

int PhotoStore::photoCount() {
    refreshDerivedCountsIfNeeded();
    return _cachedPhotoCount;
}

int PhotoStore::ratingCount(int stars) {
    refreshDerivedCountsIfNeeded();
    return _cachedRatingCounts.value(stars, 0);
}

int PhotoStore::colorLabelCount(ColorLabel label) {
    refreshDerivedCountsIfNeeded();
    return _cachedColorLabelCounts.value(label, 0);
}

QStringList PhotoStore::availableAICategories() {
    refreshDerivedCountsIfNeeded();
    return _cachedAICategories;
}

std::optional<PhotoItem> PhotoStore::selectedPhoto() const {
    const std::optional<QUuid> focus = selectedPhotoID.get();
    if (!focus) return std::nullopt;
    if (const std::optional<int> p = idx(*focus)) return photos->at(*p);
    for (const PhotoItem& item : photos.get())
        if (item.id == *focus) return item;
    return std::nullopt;
}

QList<PhotoItem> PhotoStore::multiSelectedPhotos() {
    // The visible list's index, kept with it: no walk of the whole list per selection change.
    ensureFilteredIndex();
    QHash<QUuid, int> visible;
    {
        std::lock_guard lock(filterLock);
        visible = _filteredIndex;
    }
    QList<PhotoItem> result;
    for (const QUuid& id : selectedPhotoIDs.get()) {
        if (!visible.contains(id)) continue;
        if (const std::optional<int> p = idx(id)) {
            const PhotoItem& item = photos->at(*p);
            if (!item.isFolder && !item.isParentFolder) result.append(item);
        }
    }
    return result;
}

int PhotoStore::selectedPhotoCount() const {
    int count = 0;
    for (const QUuid& id : selectedPhotoIDs.get())
        if (const std::optional<int> p = idx(id)) {
            const PhotoItem& item = photos->at(*p);
            count += item.isFolder || item.isParentFolder ? 0 : 1;
        }
    return count;
}

bool PhotoStore::hasAnalyzedForSmartSelect() const {
    const QList<PhotoItem>& list = photos;
    return std::any_of(list.cbegin(), list.cend(), [](const PhotoItem& p) { return p.quality && p.quality->isAnalyzed; });
}

int PhotoStore::columnsPerRow() const {
    if (viewMode == ViewMode::list) return 1;
    if (layoutMode == LayoutMode::filmstrip) return 1;
    return std::max(1, actualColumnsPerRow.get());
}
