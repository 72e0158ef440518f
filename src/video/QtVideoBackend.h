#pragma once

#include "platform/WorkQueue.h"
#include "video/VideoBackend.h"
#include "video/VideoDecoder.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVideoFrame>

#include <limits>
#include <mutex>
#include <optional>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

// The application's engine: Qt Multimedia plays (rate, sound, volume) and delivers frames while
// the clip runs; FFmpeg gives the exact frame of every seek and frame step, the clip's length and
// its sound level. Frames are converted and filtered on workers, never on the main thread.
// Backward play is done by the model through seeks (no native reverse).
class QtVideoBackend final : public VideoBackend {
    Q_OBJECT
public:
    explicit QtVideoBackend(QObject* parent = nullptr);
    ~QtVideoBackend() override;

    // True when Qt Multimedia could create its player (false: seeks and stills still work).
    bool canPlay() const { makePlayer(); return player_ != nullptr; }
    // True when sound has a device to go to.
    bool hasAudioOutput() const { makePlayer(); return audio_ != nullptr; }

    void setSource(const QString& path) override;
    bool hasItem() const override { return !path_.isEmpty(); }
    VideoItemStatus status() const override { return status_; }
    double duration() const override { return duration_; }
    double currentTime() const override;
    double shownFrameTime() const override { return shownTime_; }
    QString failureReason() const override { return failure_; }
    QString notice() const override { return notice_; }
    double frameDuration() const override { return frameDuration_; }
    double rate() const override { return rate_; }
    void setRate(double rate) override;
    float volume() const override { return volume_; }
    void setVolume(float volume) override;
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override;
    void seek(double seconds, double toleranceBefore, double toleranceAfter, std::function<void()> done) override;
    bool canPlayReverse() const override { return false; }
    bool canPlayFastReverse() const override { return false; }
    void stepByCount(int frames) override;
    void setFrameFilter(std::shared_ptr<const VideoFrameFilter> filter) override;
    std::shared_ptr<const VideoFrameFilter> frameFilter() const override { return filter_; }
    QImage currentFrame() const override { return shown_; }
    std::pair<float, float> audioLevel(double seconds) const override;

private:
    // Qt Multimedia's player, its sink and the sound output, made for the first clip: loading the
    // media engine and asking for sound devices would slow every start otherwise.
    void makePlayer() const;
    void onSinkFrame(const QVideoFrame& frame);
    // `time`: the frame's start (NaN: the same frame, filtered anew). A frame filtered with
    // another filter than the current one is filtered again.
    void show(const QImage& raw, const QImage& filtered, const std::shared_ptr<const VideoFrameFilter>& filterUsed,
              double time);
    void refilter();
    // A paused seek or step reached the decoder: its frame and time, unless a later one was asked.
    void finishDecode(quint64 generation, quint64 request, const QImage& raw, const QImage& shown,
                      const std::shared_ptr<const VideoFrameFilter>& filter, double at, double asked);
    void endOfMedia();
    // Qt's player counts on the file's own clock, which may start late (a clip whose timestamps
    // begin at 10 s): these count from the clip's start instead.
    double playerSeconds() const;
    qint64 playerPosition(double seconds) const;
    // Whether Qt's player can be put at `seconds` of the clip.
    bool playerReaches(double seconds) const;
    // Playing from the decoder's frames, paced by a clock, where Qt's player cannot go.
    void startPump(double from);
    void stopPump();
    void pumpTick();

    mutable bool playerMade_ = false;
    mutable QMediaPlayer* player_ = nullptr;
    mutable QVideoSink* sink_ = nullptr;
    mutable QAudioOutput* audio_ = nullptr;
    QTimer positionTimer_;
    QTimer pumpTimer_;
    QElapsedTimer pumpClock_;
    bool pumping_ = false;
    bool pumpBusy_ = false;
    double pumpStart_ = 0;  // the clip's time when pumpClock_ started

    QString path_;
    quint64 generation_ = 0;
    VideoItemStatus status_ = VideoItemStatus::none;
    double duration_ = std::numeric_limits<double>::quiet_NaN();
    double frameDuration_ = 1.0 / 30.0;
    double playerOrigin_ = 0;  // the clip's start on the player's clock
    double pausedTime_ = 0;
    // The frame on screen: its start time, and whether it came from playback (the decoder then
    // no longer sits at it).
    double shownTime_ = 0;
    bool decoderBehind_ = false;
    bool playFrameShown_ = false;
    quint64 decodeRequest_ = 0;
    QString failure_;
    QString notice_;
    double rate_ = 0;
    float volume_ = 1.0f;
    bool muted_ = false;
    std::shared_ptr<const VideoFrameFilter> filter_;
    QImage raw_;
    QImage shown_;
    std::shared_ptr<const VideoDecoder::AudioEnvelope> envelope_;
    std::shared_ptr<std::atomic<bool>> envelopeCancel_;

    // FFmpeg work for the current item, one request at a time.
    SerialQueue decodeQueue_;
    std::shared_ptr<VideoDecoder> decoder_;

    // Sink frames waiting for the converter: only the newest is kept.
    struct Pending {
        std::mutex lock;
        std::optional<QVideoFrame> frame;
        bool draining = false;
        quint64 generation = 0;
        std::shared_ptr<const VideoFrameFilter> filter;
        // The clip's look and time origin, once its decoder has opened it.
        std::shared_ptr<VideoFrameConverter> converter;
        double startOffset = 0;
    };
    std::shared_ptr<Pending> pending_;
};
