#pragma once

#include <QChar>

// The video player of the preview as the key map drives it. Main thread.
class VideoPlayerControl {
public:
    virtual ~VideoPlayerControl() = default;

    // The current video item is ready to play.
    virtual bool isReady() const = 0;
    virtual void togglePlayPause() = 0;
    // J, K, L transport: `key` is 'j', 'k' or 'l'.
    virtual void jklScrub(QChar key) = 0;
    // Saves the current frame as an image (asks where).
    virtual void exportCurrentFrame() = 0;
    // The marker operations save the markers themselves.
    virtual void markInAtCurrent() = 0;
    virtual void markOutAtCurrent() = 0;
    virtual void jumpToIn() = 0;
    virtual void jumpToOut() = 0;
    virtual void clearInMarker() = 0;
    virtual void clearOutMarker() = 0;
    virtual void clearMarkers() = 0;
};
