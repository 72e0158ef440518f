#pragma once

#include "video/VideoMetadata.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// Frame-exact access to a video file through FFmpeg: the frame shown at a time, at full size with
// the track's rotation applied; the clip's facts; its audio level over time. One thread at a time
// per instance.
class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool open(const QString& path);
    bool isOpen() const;
    double duration() const;        // seconds; 0 when unknown
    double frameDuration() const;   // seconds of one frame from the exact rate (1/30 when unknown)

    // The frame on screen at `seconds` (the last frame starting at or before it), upright, RGB32.
    // Null when it cannot be decoded. `shownAt` receives that frame's start time.
    QImage frameAt(double seconds, double* shownAt = nullptr);

    // The clip's technical facts (LOG detection not yet applied). `cancelled` is polled.
    static VideoMetadata readMetadata(const QString& path, const std::atomic<bool>* cancelled = nullptr);
    // Metadata items (key, value) of the file and its video track, for the capture gamma.
    static QList<QPair<QString, QString>> metadataItems(const QString& path);
    static double probeFrameRate(const QString& path);

    // Sound level per channel in windows of `windowSeconds`, 0 (silence, −60 dBFS and below) to
    // 1 (full scale). Empty for a clip without sound.
    struct AudioEnvelope {
        double windowSeconds = 1.0 / 30.0;
        std::vector<float> left, right;
        bool isEmpty() const { return left.empty(); }
        std::pair<float, float> at(double seconds) const;
    };
    static AudioEnvelope audioEnvelope(const QString& path, const std::atomic<bool>* cancelled = nullptr);

private:
    struct State;
    std::unique_ptr<State> d;
};
