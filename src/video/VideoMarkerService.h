#pragma once

#include "video/VideoMarkers.h"

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

// IN/OUT markers of videos, kept in "<video file name>.xmp" beside each video and cached by file
// for the run. Any thread; files are read and written outside the lock.
class VideoMarkerService {
public:
    static VideoMarkerService& shared();

    // The sidecar of a video: its full file name plus ".xmp" ("clip.mov" → "clip.mov.xmp").
    static QString sidecarPath(const QString& videoPath);

    VideoMarkers markers(const QString& videoPath);

    struct SaveResult {
        bool ok = true;
        QString message;  // Korean, for the person, when not ok
    };
    // Caches the markers and writes them into the sidecar (merged into an existing one), or
    // deletes the sidecar when both are absent. The cache holds the new value even on failure.
    SaveResult save(const VideoMarkers& markers, const QString& videoPath);

    // The markers found in a sidecar's text. Frame counts of dynamic-media marker lists are read
    // at `framesPerSecond`.
    static VideoMarkers parseXMP(const QString& text, double framesPerSecond = 30.0);
    // The new text of a sidecar (`existing` may be empty) holding `markers` (at least one set),
    // or nothing when `existing` is not XMP that can be kept.
    static std::optional<QString> rewriteXMP(const QString& existing, const VideoMarkers& markers,
                                             double framesPerSecond = 30.0);

    // The clip's frame rate for the frame counts (the default probes the file; 0: unknown → 30).
    void setFrameRateProviderForTesting(std::function<double(const QString& videoPath)> provider);
    void rememberFrameRate(const QString& videoPath, double framesPerSecond);
    // Forgets every cached marker (tests).
    void clearCacheForTesting();

    static constexpr const char* ownNamespace = "http://ns.korvanel.app/video/1.0/";

private:
    double frameRate(const QString& videoPath);

    std::mutex lock_;
    QHash<QString, VideoMarkers> cache_;
    QHash<QString, double> rates_;
    std::function<double(const QString&)> rateProvider_;
};
