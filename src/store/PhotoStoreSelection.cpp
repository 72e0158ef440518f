#include "store/NavigationCore.h"
#include "store/PhotoStore.h"

#include "platform/NotificationCenter.h"

#include <algorithm>

namespace {
constexpr double kBurstInterval = 0.1;
constexpr double kBurstEnd = 0.18;
constexpr double kUnthrottleDelay = 0.25;
constexpr double kIdleCleanupDelay = 2.0;
constexpr double kPreviewTrimRatio = 0.6;
constexpr double kFocusIdleDelay = 0.55;
constexpr double kBurstEndIdleDelay = 0.05;

// The position in `to` of the entry at `index` of `from`.
std::optional<int> samePhotoIn(std::optional<int> index, const QList<PhotoItem>& from, const QHash<QUuid, int>& to) {
    if (!index || *index < 0 || *index >= from.size()) return std::nullopt;
    const auto found = to.constFind(from.at(*index).id);
    if (found == to.constEnd()) return std::nullopt;
    return found.value();
}

// Where an anchor taken on `photo` stands in `list` now; nothing when the photo left it. An
// anchor without its photo is taken as it is.
std::optional<int> liveAnchor(std::optional<int> index, const std::optional<QUuid>& photo, const QList<PhotoItem>& list,
                              const QHash<QUuid, int>& positions) {
    if (!index || !photo) return index;
    if (*index >= 0 && *index < list.size() && list.at(*index).id == *photo) return index;
    const auto found = positions.constFind(*photo);
    if (found == positions.constEnd()) return std::nullopt;
    return found.value();
}
}  // namespace

// ---- clicks ---------------------------------------------------------------------------------------

void PhotoStore::selectPhoto(const QUuid& id, bool cmdKey, bool shiftKey) {
    restoreKeyFocus();
    MainQueue::async(this, [this] { restoreKeyFocus(); });
    selectPhotoKeepingKeys(id, cmdKey, shiftKey);
}

void PhotoStore::selectPhotoKeepingKeys(const QUuid& id, bool cmdKey, bool shiftKey) {
    if (shiftKey) {
        const QList<PhotoItem> list = filteredPhotos();
        ensureFilteredIndex();
        const auto clicked = _filteredIndex.constFind(id);
        if (clicked != _filteredIndex.constEnd()) {
            const int position = clicked.value();
            const std::optional<QUuid> from = shiftRangeStart();
            const auto at = from ? _filteredIndex.constFind(*from) : _filteredIndex.constEnd();
            const int anchor = at != _filteredIndex.constEnd() ? at.value() : position;
            setShiftRangeStart(list.at(anchor).id);
            const int start = std::min(anchor, position);
            const int end = std::min(std::max(anchor, position), int(list.size()) - 1);
            if (start >= list.size()) return;
            QSet<QUuid> range;
            for (int i = start; i <= end; ++i)
                if (!list.at(i).isParentFolder) range.insert(list.at(i).id);
            selectedPhotoIDs = range;
            selectedPhotoID = id;
            return;
        }
        // Not listed: a plain click, and the anchor stays.
        selectedPhotoIDs = QSet<QUuid>{id};
        selectedPhotoID = id;
        return;
    }

    // The next Shift-click ranges from the focus; the keyboard's anchor is its own.
    shiftClickAnchorIndex.reset();
    shiftClickAnchorPhoto_.reset();
    if (cmdKey) {
        if (selectedPhotoIDs->contains(id)) {
            selectedPhotoIDs.mutate([&](QSet<QUuid>& s) { s.remove(id); });
            if (selectedPhotoID.get() == id) {
                if (selectedPhotoIDs->isEmpty())
                    selectedPhotoID = std::nullopt;
                else
                    selectedPhotoID = *selectedPhotoIDs->constBegin();
            }
        } else {
            selectedPhotoIDs.mutate([&](QSet<QUuid>& s) { s.insert(id); });
            selectedPhotoID = id;
        }
        return;
    }
    selectedPhotoIDs = QSet<QUuid>{id};
    selectedPhotoID = id;
}

std::optional<QUuid> PhotoStore::shiftRangeStart() {
    const QList<PhotoItem> list = filteredPhotos();
    ensureFilteredIndex();
    const std::optional<int> at = liveAnchor(shiftClickAnchorIndex, shiftClickAnchorPhoto_, list, _filteredIndex);
    if (at && *at >= 0 && *at < list.size()) return list.at(*at).id;
    return selectedPhotoID.get();
}

void PhotoStore::setShiftRangeStart(const std::optional<QUuid>& photo) {
    shiftClickAnchorIndex.reset();
    shiftClickAnchorPhoto_.reset();
    if (!photo) return;
    ensureFilteredIndex();
    const auto at = _filteredIndex.constFind(*photo);
    if (at == _filteredIndex.constEnd()) return;
    shiftClickAnchorIndex = at.value();
    shiftClickAnchorPhoto_ = *photo;
}

void PhotoStore::clearShiftAnchors() {
    shiftClickAnchorIndex.reset();
    shiftAnchorIndex.reset();
    shiftClickAnchorPhoto_.reset();
    shiftAnchorPhoto_.reset();
}

void PhotoStore::restoreKeyFocus() {
    if (services_.restoreKeyFocus) services_.restoreKeyFocus();
}

void PhotoStore::selectAll() {
    QSet<QUuid> all;
    for (const PhotoItem& p : filteredPhotos())
        if (!p.isParentFolder) all.insert(p.id);
    selectedPhotoIDs = all;
}

void PhotoStore::deselectAll() {
    selectedPhotoIDs = QSet<QUuid>();
}

// ---- focus change ----------------------------------------------------------------------------------

void PhotoStore::focusChanged() {
    const std::optional<QUuid> focus = selectedPhotoID.get();
    if (focus && !selectedPhotoIDs->contains(*focus)) {
        if (selectedPhotoIDs->size() > 1)
            selectedPhotoIDs.mutate([&](QSet<QUuid>& s) { s.insert(*focus); });
        else
            selectedPhotoIDs = QSet<QUuid>{*focus};
    }
    if (isKeyRepeat || isNavigationBurst) {
        prefetchWorkItem.cancel();
        selectionIdleWorkItem.cancel();
        return;
    }
    if (focus)
        scheduleSelectionIdleWork(*focus, kFocusIdleDelay);
    else
        selectionIdleWorkItem.cancel();
}

void PhotoStore::scheduleSelectionIdleWork(const QUuid& id, double delay) {
    selectionIdleWorkItem.schedule(delay, [this, id] {
        if (isKeyRepeat || isNavigationBurst || selectedPhotoID.get() != id) return;
        NotificationCenter::defaultCenter().post(QStringLiteral("korvanelSelectionSettled"),
                                                 QVariant::fromValue(id));
        if (services_.scheduleNavigationIdlePrefetch) services_.scheduleNavigationIdlePrefetch(0);
        if (services_.reverseGeocodeIfNeeded) services_.reverseGeocodeIfNeeded(id);
    });
}

// ---- arrow keys -------------------------------------------------------------------------------------

void PhotoStore::selectLeft(bool shift, bool cmd) {
    moveSelection(-1, shift, cmd);
}

void PhotoStore::selectRight(bool shift, bool cmd) {
    moveSelection(1, shift, cmd);
}

void PhotoStore::selectUp(bool shift, bool cmd) {
    moveSelection(-std::max(1, columnsPerRow()), shift, cmd);
}

void PhotoStore::selectDown(bool shift, bool cmd) {
    ensureFilteredIndex();
    const QList<PhotoItem> list = filteredPhotos();
    const int columns = columnsPerRow();
    const std::optional<QUuid> focus = selectedPhotoID.get();
    if (!list.isEmpty() && focus) {
        const auto found = _filteredIndex.constFind(*focus);
        if (found != _filteredIndex.constEnd()) {
            const int p = found.value();
            const int step = std::max(1, columns);
            const int n = int(list.size());
            if (p + step < n)
                moveSelection(step, shift, cmd);
            else if (p >= n - 1)
                moveSelection(columns, shift, cmd);
            else
                moveSelection(n - 1 - p, shift, cmd);
            return;
        }
    }
    moveSelection(columns, shift, cmd);
}

void PhotoStore::moveSelection(qint64 offset, bool shiftKey, bool cmdKey) {
    executeMoveSelection(offset, shiftKey, cmdKey, nullptr);
}

void PhotoStore::moveSelection(qint64 offset, bool shiftKey, bool cmdKey, const DisplayOrder& order) {
    executeMoveSelection(offset, shiftKey, cmdKey, &order);
}

void PhotoStore::markNavigationBurstIfNeeded() {
    const double now = Clock::current().now();
    const double interval = now - lastNavigationMoveTime_;
    lastNavigationMoveTime_ = now;
    if (!(interval < kBurstInterval) && !isKeyRepeat) return;
    isNavigationBurst = true;
    navigationBusy.store(true);
    navigationBurstWork.schedule(kBurstEnd, [this] { endNavigationBurst(kBurstEndIdleDelay); });
}

void PhotoStore::endNavigationBurst(double idleDelay) {
    navigationBurstWork.cancel();
    const bool wasBurst = isNavigationBurst;
    isNavigationBurst = false;
    navigationBusy.store(false);
    if (const std::optional<QUuid> focus = selectedPhotoID.get()) scheduleSelectionIdleWork(*focus, idleDelay);
    if (wasBurst) scheduleNavigationIdleCleanup();
}

void PhotoStore::scheduleUnthrottle() {
    unthrottleWork.schedule(kUnthrottleDelay, [this] {
        if (!services_.setThumbnailLoaderConcurrency) return;
        const int normal = services_.thumbnailLoaderNormalConcurrency ? services_.thumbnailLoaderNormalConcurrency() : 0;
        services_.setThumbnailLoaderConcurrency(normal);
    });
}

void PhotoStore::scheduleNavigationIdleCleanup() {
    navigationIdleCleanupWork.schedule(kIdleCleanupDelay, [this] {
        if (services_.trimPreviewCache) services_.trimPreviewCache(kPreviewTrimRatio);
    });
}

void PhotoStore::executeMoveSelection(qint64 offset, bool shiftKey, bool cmdKey, const DisplayOrder* order) {
    markNavigationBurstIfNeeded();
    if (services_.setThumbnailLoaderConcurrency) services_.setThumbnailLoaderConcurrency(1);
    scheduleUnthrottle();
    const QList<PhotoItem> list = filteredPhotos();
    if (list.isEmpty()) return;
    ensureFilteredIndex();
    NavigationCore::MoveRequest request;
    request.photos = order ? order->photos : list;
    request.filteredIndex = order ? order->positions : _filteredIndex;
    request.currentID = selectedPhotoID.get();
    request.currentSelection = selectedPhotoIDs;
    // The anchor is kept as a place in the store's order; another order starts from its photo.
    const std::optional<int> kept = liveAnchor(shiftAnchorIndex, shiftAnchorPhoto_, list, _filteredIndex);
    request.shiftAnchorIndex = order ? samePhotoIn(kept, list, order->positions) : kept;
    request.offset = offset;
    request.shiftKey = shiftKey;
    request.cmdKey = cmdKey;
    const std::optional<NavigationCore::MoveResult> result = NavigationCore::move(request);
    if (!result) return;
    const std::optional<int> anchor =
        order ? samePhotoIn(result->shiftAnchorIndex, request.photos, _filteredIndex) : result->shiftAnchorIndex;
    selectedPhotoIDs = result->selection;
    shiftAnchorIndex = anchor;
    shiftAnchorPhoto_ = anchor && *anchor >= 0 && *anchor < list.size() ? std::optional<QUuid>(list.at(*anchor).id) : std::nullopt;
    selectedPhotoID = result->focusedID;
    scrollTrigger = scrollTrigger + 1;
}
