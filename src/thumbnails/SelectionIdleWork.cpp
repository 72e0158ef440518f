#include "thumbnails/SelectionIdleWork.h"

#include "store/PhotoStore.h"

SelectionIdleWork::SelectionIdleWork(PhotoStore& store, Parts parts)
    : store_(&store),
      nearby_(std::make_unique<NearbyThumbnailPrefetch>(store, parts.thumbnails, parts.isSlowStorage, parts.tier)),
      exif_(std::make_unique<ExifBatchLoader>(store, parts.exifReader)),
      geocoder_(std::make_unique<ReverseGeocoder>(store, parts.placeNames)),
      prewarm_(std::make_unique<ThumbnailPrewarm>(store, parts.thumbnails, parts.isNetworkStorage, parts.thumbnailWidth)),
      idle_(std::make_unique<IdlePreviewPrefetch>(store, parts.previews, parts.thumbnails, parts.residentRatio)) {}

SelectionIdleWork::~SelectionIdleWork() {
    if (PhotoStore* store = store_.data()) {
        store->services().scheduleNavigationIdlePrefetch = nullptr;
        store->services().reverseGeocodeIfNeeded = nullptr;
    }
}

void SelectionIdleWork::installHooks() {
    PhotoStore* store = store_.data();
    if (!store) return;
    store->services().scheduleNavigationIdlePrefetch = [this](double delay) {
        nearby_->scheduleNavigationIdlePrefetch(delay);
    };
    store->services().reverseGeocodeIfNeeded = [this](const QUuid& id) { geocoder_->reverseGeocodeIfNeeded(id); };
}
