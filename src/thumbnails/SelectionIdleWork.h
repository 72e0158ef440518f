#pragma once

// The store's background passes for one store, and the hooks through which the store reaches them:
// the settled-focus work (nearby thumbnails, place name) and what a folder load starts once its
// list is applied (EXIF of the first entries, the prewarm, the idle preview prefetch).

#include "platform/WorkQueue.h"
#include "thumbnails/ExifBatchLoader.h"
#include "thumbnails/IdlePreviewPrefetch.h"
#include "thumbnails/NearbyThumbnailPrefetch.h"
#include "thumbnails/ReverseGeocoder.h"
#include "thumbnails/ThumbnailPrewarm.h"

#include <QPointer>

#include <memory>

class PhotoStore;

class SelectionIdleWork {
public:
    struct Parts {
        ThumbnailProducer thumbnails = ThumbnailProducer::shared();
        PreviewCachePort previews;                // unconnected: no idle preview prefetch
        PlaceNameProvider* placeNames = nullptr;  // none on this platform
        ExifBatchLoader::Reader exifReader;       // empty: the EXIF service
        std::function<bool()> isNetworkStorage;   // empty: the shared loader's state
        std::function<bool()> isSlowStorage;
        std::optional<PerformanceTier> tier;
        std::function<int()> thumbnailWidth;      // empty: the shared loader's width for the folder
        std::function<double()> residentRatio = MemoryGate::liveResidentRatio;
    };

    SelectionIdleWork(PhotoStore& store, Parts parts);
    ~SelectionIdleWork();

    // Points the store's settled-focus hooks here. Main thread, once. The folder loader calls the
    // passes that follow a folder load (EXIF, prewarm, idle previews) at its own times.
    void installHooks();

    NearbyThumbnailPrefetch& nearby() { return *nearby_; }
    ExifBatchLoader& exif() { return *exif_; }
    ReverseGeocoder& geocoder() { return *geocoder_; }
    ThumbnailPrewarm& prewarm() { return *prewarm_; }
    IdlePreviewPrefetch& idlePreviews() { return *idle_; }

private:
    QPointer<PhotoStore> store_;
    std::unique_ptr<NearbyThumbnailPrefetch> nearby_;
    std::unique_ptr<ExifBatchLoader> exif_;
    std::unique_ptr<ReverseGeocoder> geocoder_;
    std::unique_ptr<ThumbnailPrewarm> prewarm_;
    std::unique_ptr<IdlePreviewPrefetch> idle_;
};
