#include "store/PhotoStore.h"
#include "store/SortKeys.h"
#include "store/TextCompare.h"
#include "store/VisualSearchMatches.h"

#include <QLocale>

#include <algorithm>
#include <vector>

namespace {

const QString kUsabilityPrefix = QStringLiteral("__usability__");

bool isAIQueryText(const QString& text) {
    return TextCompare::trimmedSpaces(text).toLower().startsWith(QLatin1String("ai:"));
}

bool optionalEquals(const std::optional<QString>& value, const QString& wanted) {
    return value && TextCompare::unicodeEquals(*value, wanted);
}

}  // namespace

// ---- the filtered list ------------------------------------------------------------------------------

QList<PhotoItem> PhotoStore::filteredPhotos() {
    Q_ASSERT(MainQueue::isMainThread());
    const int key = photosVersion;
    {
        std::lock_guard lock(filterLock);
        if (_cachedFiltered && _cacheKey == key) return *_cachedFiltered;
    }
    QList<PhotoItem> result = computeFilteredPhotos();
    std::lock_guard lock(filterLock);
    _cachedFiltered = result;
    _cacheKey = key;
    return result;
}

QList<PhotoItem> PhotoStore::computeFilteredPhotos() {
    // Every filter value is read once, before the pass.
    const QList<PhotoItem> all = photos;
    const int minimumRating = minimumRatingFilter;
    const QSet<int> ratings = ratingFilters;
    const bool onlySelected = showOnlySelected;
    const QSet<QUuid> selection = selectedPhotoIDs;
    const QSet<ColorLabel> labels = colorLabelFilters;
    const QualityFilter quality = qualityFilter;
    const std::optional<QString> sceneTag = sceneTagFilter;
    const std::optional<QString> keyword = keywordFilter;
    const std::optional<int> faceGroup = faceGroupFilter;
    const QSet<int> faceGroups = faceGroupFilters;
    const std::optional<qint64> rangeMin = rangeFilterMin;
    const std::optional<qint64> rangeMax = rangeFilterMax;
    const bool visualSearch = visualSearchActive;
    const QSet<QString> matched = visualSearch ? VisualSearchMatches::shared().matchedURLs() : QSet<QString>();
    const QString search = searchText;
    const QString needle = TextCompare::nfc(search.toLower());
    const bool nameSearch = !needle.isEmpty() && !isAIQueryText(search);

    std::optional<QString> category;
    std::optional<QString> usability;
    if (const std::optional<QString> ai = aiCategoryFilter.get()) {
        if (ai->startsWith(kUsabilityPrefix))
            usability = QString(*ai).remove(kUsabilityPrefix);
        else
            category = *ai;
    }

    sortKeys_->trim(all.size());

    std::vector<int> parents;
    std::vector<int> folders;
    std::vector<int> matches;
    matches.reserve(all.size());
    for (int i = 0; i < all.size(); ++i) {
        const PhotoItem& p = all.at(i);
        if (p.isParentFolder) {
            parents.push_back(i);
            continue;
        }
        if (p.isFolder) {
            folders.push_back(i);
            continue;
        }
        if (onlySelected && !selection.contains(p.id)) continue;
        if (!ratings.isEmpty()) {
            if (!ratings.contains(p.rating)) continue;
        } else if (minimumRating >= 1 && p.rating < minimumRating) {
            continue;
        }
        if (!labels.isEmpty() && !labels.contains(p.colorLabel)) continue;
        switch (quality) {
        case QualityFilter::all:
            break;
        case QualityFilter::spacePick:
            if (!p.isSpacePicked) continue;
            break;
        case QualityFilter::aiPick:
            if (!p.isAIPick()) continue;
            break;
        case QualityFilter::goodOnly:
            if (p.quality && p.quality->isAnalyzed && p.quality->score() < 60) continue;
            break;
        case QualityFilter::issuesOnly:
            if (!p.quality || p.quality->gradingIssues().isEmpty()) continue;
            break;
        case QualityFilter::bestOfDuplicates:
            if (p.duplicateGroupID && !p.isBestInGroup) continue;
            break;
        case QualityFilter::noDuplicates:
            if (p.duplicateGroupID) continue;
            break;
        }
        if (sceneTag && !optionalEquals(p.sceneTag, *sceneTag)) continue;
        if (keyword && std::none_of(p.keywords.cbegin(), p.keywords.cend(), [&](const QString& k) {
                return TextCompare::unicodeEquals(k, *keyword);
            }))
            continue;
        if (faceGroup && p.faceGroupID != faceGroup) continue;
        if (!faceGroups.isEmpty() && (!p.faceGroupID || !faceGroups.contains(*p.faceGroupID))) continue;
        if (rangeMin || rangeMax) {
            const std::optional<qint64> number = extractFileNumber(p.jpgURL);
            if (!number) continue;
            if (rangeMin && *number < *rangeMin) continue;
            if (rangeMax && *number > *rangeMax) continue;
        }
        if (visualSearch && !matched.contains(p.jpgURL)) continue;
        if (usability && !optionalEquals(p.aiUsability, *usability)) continue;
        if (category && !optionalEquals(p.aiCategory, *category)) continue;
        if (nameSearch && !sortKeys_->searchName(p.displayURL()).contains(needle)) continue;
        matches.push_back(i);
    }

    // Folders by name in plain order, whatever the sort mode.
    if (folders.size() > 1) {
        std::vector<std::pair<QByteArray, int>> named;
        named.reserve(folders.size());
        for (int i : folders) named.emplace_back(TextCompare::plainKey(TextCompare::lastComponent(all.at(i).jpgURL)), i);
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < folders.size(); ++k) folders[k] = named[k].second;
    }
    sortPositions(matches, all, sortMode, customOrderMap, *sortKeys_);

    // Nothing filtered out and the list already in its shown order (a folder just read, sorted by
    // name): the list itself, shared, rather than a copy of every photo.
    if (parents.size() + folders.size() + matches.size() == size_t(all.size())) {
        bool inOrder = true;
        int next = 0;
        for (const std::vector<int>* part : {&parents, &folders, &matches})
            for (int i : *part) inOrder = inOrder && i == next++;
        if (inOrder) return all;
    }

    QList<PhotoItem> result;
    {
        std::lock_guard lock(filterLock);
        result.swap(spareFiltered_);
    }
    if (result.isDetached())
        result.clear();
    else
        result = QList<PhotoItem>();
    result.reserve(qsizetype(parents.size() + folders.size() + matches.size()));
    for (int i : parents) result.append(all.at(i));
    for (int i : folders) result.append(all.at(i));
    for (int i : matches) result.append(all.at(i));
    return result;
}

void PhotoStore::recycleFilteredLocked() {
    if (_cachedFiltered) {
        // The worker snapshot of this version goes too, so the storage can be refilled.
        if (lastSnapshot_.version == _cacheKey) lastSnapshot_ = FilteredSnapshot{};
        spareFiltered_ = std::move(*_cachedFiltered);
    }
    _cachedFiltered.reset();
}

PhotoStore::FilteredSnapshot PhotoStore::filteredSnapshot() {
    if (MainQueue::isMainThread()) ensureFilteredIndex();
    std::lock_guard lock(filterLock);
    return lastSnapshot_;
}

void PhotoStore::invalidateFilterCache() {
    {
        std::lock_guard lock(filterLock);
        recycleFilteredLocked();
        _cacheKey = -1;
        _filteredIndex.clear();
        _filteredIndexVersion = -1;
    }
    photosVersion = photosVersion + 1;
}

void PhotoStore::invalidateCache() {
    {
        std::lock_guard lock(filterLock);
        recycleFilteredLocked();
        _cacheKey = -1;
    }
    photosVersion = photosVersion + 1;
}

void PhotoStore::ensureFilteredIndex() {
    const QList<PhotoItem> list = filteredPhotos();
    int key;
    {
        std::lock_guard lock(filterLock);
        if (_filteredIndexVersion == _cacheKey && !_filteredIndex.isEmpty()) return;
        key = _cacheKey;
    }
    QHash<QUuid, int> index;
    index.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) index.insert(list.at(i).id, i);
    std::lock_guard lock(filterLock);
    _filteredIndex = index;
    _filteredIndexVersion = key;
    lastSnapshot_ = FilteredSnapshot{list, index, key};
}

void PhotoStore::batchUpdateFilters(const std::function<void()>& changes) {
    ++changeDepth_;
    _suppressDidSet = true;
    changes();
    _suppressDidSet = false;
    invalidateFilterCache();
    resetFiltersIfEmpty();
    pruneHiddenSelections();
    --changeDepth_;
    if (changeDepth_ == 0) flushAnnouncements();
}

void PhotoStore::resetFiltersIfEmpty() {
    if (_resettingFiltersIfEmpty) return;
    _resettingFiltersIfEmpty = true;
    const QList<PhotoItem> list = filteredPhotos();
    const bool hasPhoto = std::any_of(list.cbegin(), list.cend(), [](const PhotoItem& p) {
        return !p.isFolder && !p.isParentFolder;
    });
    if (!hasPhoto) {
        if (!ratingFilters->isEmpty()) {
            QList<int> values = ratingFilters->values();
            std::sort(values.begin(), values.end());
            QStringList parts;
            for (int v : values) parts.append(QStringLiteral("★") + QString::number(v));
            ratingFilters = QSet<int>();
            queueToast(QStringLiteral("이 폴더에 ") + parts.join(QLatin1Char(' ')) +
                       QStringLiteral(" 사진이 없습니다 — 전체 보기로 전환"));
        } else if (minimumRatingFilter > 0) {
            const int m = minimumRatingFilter;
            minimumRatingFilter = 0;
            queueToast(QStringLiteral("이 폴더에 ★") + QString::number(m) +
                       QStringLiteral(" 이상 사진이 없습니다 — 전체 보기로 전환"));
        } else if (!colorLabelFilters->isEmpty()) {
            colorLabelFilters = QSet<ColorLabel>();
            queueToast(QStringLiteral("이 폴더에 해당 컬러 라벨 사진이 없습니다 — 전체 보기로 전환"));
        }
    }
    _resettingFiltersIfEmpty = false;
}

void PhotoStore::rebuildIndex() {
    const QList<PhotoItem>& list = photos;
    QHash<QUuid, int> index;
    index.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) index.insert(list.at(i).id, i);
    _photoIndex = std::move(index);
}

std::optional<int> PhotoStore::idx(const QUuid& id) const {
    const auto it = _photoIndex.constFind(id);
    if (it == _photoIndex.constEnd()) return std::nullopt;
    const int p = it.value();
    const QList<PhotoItem>& list = photos;
    if (p < 0 || p >= list.size() || list.at(p).id != id) return std::nullopt;
    return p;
}

namespace {

// Drops from the selection (and the focus) every id not in `valid`.
template <typename Store>
void pruneTo(Store& store, const QSet<QUuid>& valid) {
    QSet<QUuid> stale;
    for (const QUuid& id : store.selectedPhotoIDs.get())
        if (!valid.contains(id)) stale.insert(id);
    if (!stale.isEmpty()) store.selectedPhotoIDs.mutate([&](QSet<QUuid>& s) { s.subtract(stale); });
    const std::optional<QUuid> focus = store.selectedPhotoID.get();
    if (focus && !valid.contains(*focus)) store.selectedPhotoID = std::nullopt;
}

}  // namespace

void PhotoStore::pruneStaleSelections() {
    if (selectedPhotoIDs->isEmpty() && !selectedPhotoID.get()) return;
    QSet<QUuid> valid;
    valid.reserve(photos->size());
    for (const PhotoItem& p : photos.get()) valid.insert(p.id);
    pruneTo(*this, valid);
}

void PhotoStore::pruneHiddenSelections() {
    if (selectedPhotoIDs->isEmpty() && !selectedPhotoID.get()) return;
    // Only photos on screen stay chosen: folder rows leave too, and a hidden focus is cleared.
    const QList<PhotoItem> list = filteredPhotos();
    QSet<QUuid> valid;
    valid.reserve(list.size());
    for (const PhotoItem& p : list)
        if (!p.isFolder && !p.isParentFolder) valid.insert(p.id);
    pruneTo(*this, valid);
}

void PhotoStore::dropHiddenPhotos() {
    if (selectedPhotoIDs->isEmpty() && !selectedPhotoID.get()) return;
    const QList<PhotoItem> list = filteredPhotos();
    QSet<QUuid> valid;
    valid.reserve(list.size());
    for (const PhotoItem& p : list)
        if (!p.isParentFolder) valid.insert(p.id);
    pruneTo(*this, valid);
}

bool PhotoStore::updatePhoto(const QUuid& id, const std::function<void(PhotoItem&)>& edit) {
    const std::optional<int> position = idx(id);
    if (!position) return false;
    photos.mutate([&](QList<PhotoItem>& list) { edit(list[*position]); });
    return true;
}

void PhotoStore::searchTextSettled(const QString& text) {
    invalidateFilterCache();
    dropHiddenPhotos();
    triggerAITextSearchIfNeeded(text);
}
