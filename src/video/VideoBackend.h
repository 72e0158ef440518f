#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// A per-frame picture filter (the LUT preview). Immutable; applied on worker threads.
class VideoFrameFilter {
public:
    virtual ~VideoFrameFilter() = default;
    virtual void apply(QImage& frame) const = 0;
};

enum class VideoItemStatus { none, loading, ready, failed };

// What the player model needs of a playback engine: one current item, rate, volume, the player's
// own mute switch, seeks with tolerances, frame steps, a frame filter and the picture. Every call
// and every signal is on the main thread; seek completions arrive on a later turn of the main queue.
class VideoBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the file as the current item (empty: no item). Status goes to loading, then ready or failed.
    virtual void setSource(const QString& path) = 0;
    virtual bool hasItem() const = 0;
    virtual VideoItemStatus status() const = 0;
    // Seconds; NaN while unknown.
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    // Start time of the frame on screen (what an export of "this frame" takes).
    virtual double shownFrameTime() const { return currentTime(); }
    // Why the current item failed, in Korean; empty while it has not.
    virtual QString failureReason() const { return {}; }
    // What the person should know of a playable item (a file cut short), in Korean; else empty.
    virtual QString notice() const { return {}; }
    // Seconds of one frame of the current item (1/30 when unknown).
    virtual double frameDuration() const = 0;

    virtual double rate() const = 0;
    virtual void setRate(double rate) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;

    // Moves to `seconds`, landing within the tolerances (0, 0: the exact frame). `done` runs once
    // the seek has finished or was superseded.
    virtual void seek(double seconds, double toleranceBefore, double toleranceAfter, std::function<void()> done) = 0;
    virtual bool canPlayReverse() const = 0;
    virtual bool canPlayFastReverse() const = 0;
    // One frame forward (1) or back (-1) from the current one.
    virtual void stepByCount(int frames) = 0;

    virtual void setFrameFilter(std::shared_ptr<const VideoFrameFilter> filter) = 0;
    virtual std::shared_ptr<const VideoFrameFilter> frameFilter() const = 0;
    // The picture to show (the filter applied); null before the first frame.
    virtual QImage currentFrame() const = 0;
    // The clip's sound level at a time, per channel, 0...1; 0 without sound.
    virtual std::pair<float, float> audioLevel(double seconds) const = 0;

signals:
    void statusChanged();
    void rateChanged(double rate);
    // At most every 1/30 s while playing, and after every seek or step.
    void positionChanged(double seconds);
    void playedToEnd();
    void frameChanged();
};
