#pragma once

#include "input/VideoPlayerControl.h"

#include <QPointer>

class PhotoStore;
class VideoPlayerManager;

// The key map's hold on the player: the keys act on the focused video only while the player has
// that very clip loaded and ready. Main thread.
class VideoKeyAccess final : public VideoPlayerControl {
public:
    VideoKeyAccess(VideoPlayerManager& manager, PhotoStore& store);

    bool isReady() const override;
    void togglePlayPause() override;
    void jklScrub(QChar key) override;
    void exportCurrentFrame() override;
    void markInAtCurrent() override;
    void markOutAtCurrent() override;
    void jumpToIn() override;
    void jumpToOut() override;
    void clearInMarker() override;
    void clearOutMarker() override;
    void clearMarkers() override;

private:
    VideoPlayerManager& manager_;
    QPointer<PhotoStore> store_;
};
