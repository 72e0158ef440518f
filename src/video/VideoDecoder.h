#pragma once

#include "video/VideoFrameConverter.h"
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

    // False with errorText() saying why in Korean (not readable, not a video, no picture track,
    // codec not available).
    bool open(const QString& path);
    bool isOpen() const;
    QString errorText() const;
    double duration() const;        // seconds; 0 when unknown
    // Times count from the clip's start; a stream that starts late on its own clock (transport
    // streams do) has its frames' raw times this much later.
    double startOffset() const;
    // Where a file cut short ends (seconds from the clip's start: the first picture its index
    // names that is not in the file); NaN for a whole file.
    double intactUntil() const;
    double frameDuration() const;   // seconds of one frame from the exact rate (1/30 when unknown)
    // The clip's colour matrix, range and rotation, as every picture of it is converted.
    VideoPictureLook pictureLook() const;

    // The frame on screen at `seconds` (the last frame starting at or before it), upright, RGB32,
    // by the frames' own presentation times (variable frame rates included). Null when it cannot
    // be decoded. `shownAt` receives that frame's start time.
    QImage frameAt(double seconds, double* shownAt = nullptr);
    // The frame `frames` frames after (negative: before) the one starting at `from`, stepping by
    // the frames' presentation times; a NaN `from` steps from the frame this decoder gave last.
    // Stops at the first and last frame.
    QImage step(double from, int frames, double* shownAt = nullptr);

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
