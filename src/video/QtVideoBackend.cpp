#include "video/QtVideoBackend.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoSink>

#include <cmath>

QtVideoBackend::QtVideoBackend(QObject* parent)
    : VideoBackend(parent),
      decodeQueue_(QStringLiteral("com.korvanel.video.frames"), Qos::userInteractive),
      pending_(std::make_shared<Pending>()) {
    // Debian's Qt ships the FFmpeg media backend beside GStreamer, whose decoders are not installed.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    player_ = new QMediaPlayer(this);
    sink_ = new QVideoSink(this);
    player_->setVideoSink(sink_);
    // Without a sound device an audio output would take the engine down; play silently instead.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = new QAudioOutput(this);
        player_->setAudioOutput(audio_);
    }
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) { onSinkFrame(f); },
            Qt::DirectConnection);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia && rate_ > 0) endOfMedia();
    });
    positionTimer_.setInterval(33);
    connect(&positionTimer_, &QTimer::timeout, this, [this] {
        if (rate_ > 0) emit positionChanged(currentTime());
    });
}

QtVideoBackend::~QtVideoBackend() {
    ++generation_;
    if (envelopeCancel_) envelopeCancel_->store(true);
    decodeQueue_.waitForIdle();
}

void QtVideoBackend::setSource(const QString& path) {
    const quint64 generation = ++generation_;
    positionTimer_.stop();
    if (player_) {
        player_->stop();
        player_->setSource(QUrl());
    }
    if (envelopeCancel_) envelopeCancel_->store(true);
    envelopeCancel_.reset();
    envelope_.reset();
    {
        std::lock_guard<std::mutex> guard(pending_->lock);
        pending_->frame.reset();
        pending_->generation = generation;
    }
    const bool wasPlaying = rate_ != 0;
    rate_ = 0;
    path_ = path;
    raw_ = shown_ = QImage();
    pausedTime_ = 0;
    duration_ = std::numeric_limits<double>::quiet_NaN();
    frameDuration_ = 1.0 / 30.0;
    decoder_.reset();
    if (wasPlaying) emit rateChanged(0);
    if (path.isEmpty()) {
        status_ = VideoItemStatus::none;
        emit statusChanged();
        emit frameChanged();
        return;
    }
    status_ = VideoItemStatus::loading;
    emit statusChanged();
    emit frameChanged();

    auto decoder = std::make_shared<VideoDecoder>();
    decoder_ = decoder;
    QPointer<QtVideoBackend> self(this);
    const auto filter = filter_;
    decodeQueue_.async([self, decoder, path, generation, filter] {
        const bool ok = decoder->open(path);
        QImage first;
        if (ok) first = decoder->frameAt(0);
        QImage shown = first;
        if (filter && !shown.isNull()) filter->apply(shown);
        const double duration = decoder->duration();
        const double frame = decoder->frameDuration();
        MainQueue::async([self, ok, first, shown, duration, frame, generation] {
            if (!self || self->generation_ != generation) return;
            if (!ok || first.isNull()) {
                self->status_ = VideoItemStatus::failed;
                emit self->statusChanged();
                return;
            }
            self->duration_ = duration > 0 ? duration : std::numeric_limits<double>::quiet_NaN();
            self->frameDuration_ = frame;
            self->status_ = VideoItemStatus::ready;
            self->show(first, shown);
            emit self->statusChanged();
            emit self->positionChanged(0);
        });
    });
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    envelopeCancel_ = cancel;
    ConcurrentQueue::global(Qos::utility).async([self, path, generation, cancel] {
        auto envelope = std::make_shared<const VideoDecoder::AudioEnvelope>(VideoDecoder::audioEnvelope(path, cancel.get()));
        MainQueue::async([self, envelope, generation] {
            if (self && self->generation_ == generation) self->envelope_ = envelope;
        });
    });
    if (player_) player_->setSource(QUrl::fromLocalFile(path));
}

double QtVideoBackend::currentTime() const {
    if (rate_ > 0 && player_) return player_->position() / 1000.0;
    return pausedTime_;
}

void QtVideoBackend::setRate(double rate) {
    if (!std::isfinite(rate) || rate < 0) rate = 0;
    if (rate == rate_) return;
    if (rate > 0) {
        if (!hasItem() || status_ != VideoItemStatus::ready || !player_) return;
        player_->setPlaybackRate(rate);
        if (rate_ == 0) {
            // Play from the exact frame on screen.
            player_->setPosition(qint64(std::llround(pausedTime_ * 1000.0)));
            player_->play();
            positionTimer_.start();
        }
    } else {
        if (player_ && rate_ > 0) {
            pausedTime_ = player_->position() / 1000.0;
            player_->pause();
        }
        positionTimer_.stop();
    }
    rate_ = rate;
    emit rateChanged(rate);
    if (rate == 0) emit positionChanged(pausedTime_);
}

void QtVideoBackend::setVolume(float volume) {
    volume_ = volume;
    if (audio_) audio_->setVolume(volume);
}

void QtVideoBackend::setMuted(bool muted) {
    muted_ = muted;
    if (audio_) audio_->setMuted(muted);
}

void QtVideoBackend::endOfMedia() {
    positionTimer_.stop();
    rate_ = 0;
    pausedTime_ = std::isfinite(duration_) ? duration_ : pausedTime_;
    emit rateChanged(0);
    emit playedToEnd();
}

void QtVideoBackend::seek(double seconds, double, double, std::function<void()> done) {
    if (!hasItem() || !decoder_) {
        if (done) MainQueue::async(std::move(done));
        return;
    }
    if (std::isfinite(duration_)) seconds = std::min(seconds, duration_);
    seconds = std::max(0.0, seconds);
    const quint64 generation = generation_;
    if (rate_ > 0 && player_) {
        player_->setPosition(qint64(std::llround(seconds * 1000.0)));
        QPointer<QtVideoBackend> self(this);
        MainQueue::async([self, seconds, generation, done = std::move(done)] {
            if (self && self->generation_ == generation) emit self->positionChanged(seconds);
            if (done) done();
        });
        return;
    }
    // Paused: the exact frame from FFmpeg. The position counts from the request at once, so a
    // step or a marker set right after it uses the new time.
    pausedTime_ = seconds;
    QPointer<QtVideoBackend> self(this);
    auto decoder = decoder_;
    const auto filter = filter_;
    decodeQueue_.async([self, decoder, seconds, generation, filter, done = std::move(done)] {
        const QImage raw = decoder->frameAt(seconds);
        QImage shown = raw;
        if (filter && !shown.isNull()) filter->apply(shown);
        MainQueue::async([self, raw, shown, seconds, generation, done] {
            if (self && self->generation_ == generation) {
                if (!raw.isNull()) self->show(raw, shown);
                emit self->positionChanged(seconds);
            }
            if (done) done();
        });
    });
}

void QtVideoBackend::stepByCount(int frames) {
    if (!hasItem() || status_ != VideoItemStatus::ready) return;
    // Half a frame in: the frame's start time can sit a hair off the exact multiple.
    const double here = currentTime();
    const double frame = frameDuration_;
    const double index = std::floor(here / frame + 1e-6);
    seek(std::max(0.0, (index + frames) * frame), 0, 0, {});
}

void QtVideoBackend::setFrameFilter(std::shared_ptr<const VideoFrameFilter> filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    {
        std::lock_guard<std::mutex> guard(pending_->lock);
        pending_->filter = filter_;
    }
    refilter();
}

void QtVideoBackend::refilter() {
    if (raw_.isNull()) return;
    const quint64 generation = generation_;
    const QImage raw = raw_;
    const auto filter = filter_;
    QPointer<QtVideoBackend> self(this);
    ConcurrentQueue::global(Qos::userInteractive).async([self, raw, filter, generation] {
        QImage shown = raw;
        if (filter) {
            shown.detach();
            filter->apply(shown);
        }
        MainQueue::async([self, raw, shown, generation, filter] {
            if (self && self->generation_ == generation && self->filter_ == filter && self->raw_.cacheKey() == raw.cacheKey())
                self->show(raw, shown);
        });
    });
}

void QtVideoBackend::show(const QImage& raw, const QImage& filtered) {
    raw_ = raw;
    shown_ = filtered;
    emit frameChanged();
}

std::pair<float, float> QtVideoBackend::audioLevel(double seconds) const {
    if (!envelope_) return {0.f, 0.f};
    return envelope_->at(seconds);
}

void QtVideoBackend::onSinkFrame(const QVideoFrame& frame) {
    // Any thread. Only frames of a running clip count; while paused FFmpeg draws the picture.
    std::shared_ptr<Pending> pending = pending_;
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(pending->lock);
        pending->frame = frame;
        if (!pending->draining) {
            pending->draining = true;
            start = true;
        }
    }
    if (!start) return;
    QPointer<QtVideoBackend> self(this);
    ConcurrentQueue::global(Qos::userInteractive).async([self, pending] {
        while (true) {
            std::optional<QVideoFrame> next;
            std::shared_ptr<const VideoFrameFilter> filter;
            quint64 generation = 0;
            {
                std::lock_guard<std::mutex> guard(pending->lock);
                if (!pending->frame) {
                    pending->draining = false;
                    return;
                }
                next.swap(pending->frame);
                filter = pending->filter;
                generation = pending->generation;
            }
            QImage raw = next->toImage();
            if (raw.isNull()) continue;
            raw = raw.convertToFormat(QImage::Format_RGB32);
            QImage shown = raw;
            if (filter) {
                shown.detach();
                filter->apply(shown);
            }
            MainQueue::async([self, raw, shown, generation] {
                if (self && self->generation_ == generation && self->rate_ > 0) self->show(raw, shown);
            });
        }
    });
}
