#include "video/VideoKeyAccess.h"

#include "store/PhotoStore.h"
#include "video/VideoPlayerManager.h"

VideoKeyAccess::VideoKeyAccess(VideoPlayerManager& manager, PhotoStore& store) : manager_(manager), store_(&store) {}

bool VideoKeyAccess::isReady() const {
    if (!manager_.isReady() || !manager_.currentURL()) return false;
    // A clip still loaded from an earlier focus is not the one the keys mean.
    if (!store_) return false;
    const auto focus = store_->selectedPhoto();
    return focus && focus->isVideoFile() && focus->jpgURL == *manager_.currentURL();
}

void VideoKeyAccess::togglePlayPause() { manager_.togglePlayPause(); }
void VideoKeyAccess::jklScrub(QChar key) { manager_.jklScrub(key); }
void VideoKeyAccess::exportCurrentFrame() { manager_.exportCurrentFrame(); }
void VideoKeyAccess::markInAtCurrent() { manager_.markInAtCurrent(); }
void VideoKeyAccess::markOutAtCurrent() { manager_.markOutAtCurrent(); }
void VideoKeyAccess::jumpToIn() { manager_.jumpToIn(); }
void VideoKeyAccess::jumpToOut() { manager_.jumpToOut(); }
void VideoKeyAccess::clearInMarker() { manager_.clearInMarker(); }
void VideoKeyAccess::clearOutMarker() { manager_.clearOutMarker(); }
void VideoKeyAccess::clearMarkers() { manager_.clearMarkers(); }
