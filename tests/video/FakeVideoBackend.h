#pragma once

// A playback engine for the player model's tests: seeks take `seekLatency` on the manual clock,
// items become ready when the test says so, and every seek is recorded with its time.
#include "platform/WorkQueue.h"
#include "video/VideoBackend.h"

#include <QList>

#include <cmath>
#include <limits>

class FakeVideoBackend final : public VideoBackend {
public:
    struct Seek {
        double target, toleranceBefore, toleranceAfter, issuedAt;
    };

    // ---- the test's controls ----
    void becomeReady(double seconds) {
        duration_ = seconds;
        status_ = VideoItemStatus::ready;
        emit statusChanged();
    }
    void fail() {
        status_ = VideoItemStatus::failed;
        emit statusChanged();
    }
    void setPosition(double seconds) {
        time_ = seconds;
        emit positionChanged(seconds);
    }
    void reachEnd() {
        rate_ = 0;
        emit rateChanged(0);
        emit playedToEnd();
    }
    QList<Seek> seeks;
    QList<int> steps;
    QList<QString> sources;
    double seekLatency = 0.03;
    int inFlight = 0;
    int maxInFlight = 0;
    bool reverse = false;
    bool fastReverse = false;
    std::pair<float, float> level{0.f, 0.f};

    // ---- VideoBackend ----
    void setSource(const QString& path) override {
        sources << path;
        path_ = path;
        status_ = path.isEmpty() ? VideoItemStatus::none : VideoItemStatus::loading;
        duration_ = std::numeric_limits<double>::quiet_NaN();
        time_ = 0;
        filter_.reset();
        emit statusChanged();
    }
    bool hasItem() const override { return !path_.isEmpty(); }
    VideoItemStatus status() const override { return status_; }
    double duration() const override { return duration_; }
    double currentTime() const override { return time_; }
    double frameDuration() const override { return 1.0 / 30.0; }
    double rate() const override { return rate_; }
    void setRate(double rate) override {
        if (rate == rate_) return;
        rate_ = rate;
        emit rateChanged(rate);
    }
    float volume() const override { return volume_; }
    void setVolume(float volume) override { volume_ = volume; }
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override { muted_ = muted; }
    void seek(double seconds, double before, double after, std::function<void()> done) override {
        seeks.append({seconds, before, after, Clock::current().now()});
        maxInFlight = std::max(maxInFlight, ++inFlight);
        MainQueue::asyncAfter(seekLatency, this, [this, seconds, done] {
            --inFlight;
            time_ = seconds;
            emit positionChanged(seconds);
            if (done) done();
        });
    }
    bool canPlayReverse() const override { return reverse; }
    bool canPlayFastReverse() const override { return fastReverse; }
    void stepByCount(int frames) override { steps << frames; }
    void setFrameFilter(std::shared_ptr<const VideoFrameFilter> filter) override { filter_ = std::move(filter); }
    std::shared_ptr<const VideoFrameFilter> frameFilter() const override { return filter_; }
    QImage currentFrame() const override { return {}; }
    std::pair<float, float> audioLevel(double) const override { return level; }

private:
    QString path_;
    VideoItemStatus status_ = VideoItemStatus::none;
    double duration_ = std::numeric_limits<double>::quiet_NaN();
    double time_ = 0;
    double rate_ = 0;
    float volume_ = 1.0f;
    bool muted_ = false;
    std::shared_ptr<const VideoFrameFilter> filter_;
};
