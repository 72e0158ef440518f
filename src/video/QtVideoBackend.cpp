#include "video/QtVideoBackend.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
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
    pumpTimer_.setInterval(10);
    connect(&pumpTimer_, &QTimer::timeout, this, [this] { pumpTick(); });
    positionTimer_.setInterval(33);
    connect(&positionTimer_, &QTimer::timeout, this, [this] {
        if (rate_ > 0) emit positionChanged(currentTime());
    });
}

void QtVideoBackend::makePlayer() const {
    if (playerMade_) return;
    playerMade_ = true;
    auto* self = const_cast<QtVideoBackend*>(this);
    player_ = new QMediaPlayer(self);
    sink_ = new QVideoSink(self);
    player_->setVideoSink(sink_);
    // Without a sound device an audio output would take the engine down; play silently instead.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = new QAudioOutput(self);
        audio_->setVolume(volume_);
        audio_->setMuted(muted_);
        player_->setAudioOutput(audio_);
    }
    connect(sink_, &QVideoSink::videoFrameChanged, self, [self](const QVideoFrame& f) { self->onSinkFrame(f); },
            Qt::DirectConnection);
    connect(player_, &QMediaPlayer::mediaStatusChanged, self, [self](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia && self->rate_ > 0) self->endOfMedia();
    });
}

QtVideoBackend::~QtVideoBackend() {
    ++generation_;
    if (envelopeCancel_) envelopeCancel_->store(true);
    decodeQueue_.waitForIdle();
}

void QtVideoBackend::setSource(const QString& path) {
    if (!path.isEmpty()) makePlayer();
    const quint64 generation = ++generation_;
    positionTimer_.stop();
    stopPump();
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
        pending_->converter.reset();
    }
    const bool wasPlaying = rate_ != 0;
    rate_ = 0;
    path_ = path;
    raw_ = shown_ = QImage();
    pausedTime_ = 0;
    shownTime_ = 0;
    decoderBehind_ = false;
    playFrameShown_ = false;
    failure_.clear();
    notice_.clear();
    duration_ = std::numeric_limits<double>::quiet_NaN();
    frameDuration_ = 1.0 / 30.0;
    playerOrigin_ = 0;
    pumpBusy_ = false;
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
    auto pending = pending_;
    decodeQueue_.async([self, decoder, path, generation, filter, pending] {
        const bool ok = decoder->open(path);
        QString failure = ok ? QString() : decoder->errorText();
        QImage first;
        double at = 0;
        if (ok) first = decoder->frameAt(0, &at);
        if (ok && first.isNull()) failure = QStringLiteral("영상을 디코딩할 수 없습니다. 파일이 손상되었을 수 있습니다");
        if (ok) {
            // Playing frames take the same look as the decoder's.
            std::lock_guard<std::mutex> guard(pending->lock);
            if (pending->generation == generation) {
                pending->converter = std::make_shared<VideoFrameConverter>(decoder->pictureLook());
                pending->startOffset = decoder->startOffset();
            }
        }
        QImage shown = first;
        if (filter && !shown.isNull()) filter->apply(shown);
        const double duration = decoder->duration();
        const double frame = decoder->frameDuration();
        const double origin = ok ? decoder->startOffset() : 0.0;
        const double intact = ok ? decoder->intactUntil() : std::numeric_limits<double>::quiet_NaN();
        MainQueue::async([self, ok, first, shown, filter, at, duration, frame, origin, intact, generation, failure, path] {
            if (!self || self->generation_ != generation) return;
            if (!ok || first.isNull()) {
                self->failure_ = failure;
                self->status_ = VideoItemStatus::failed;
                emit self->statusChanged();
                return;
            }
            self->duration_ = duration > 0 ? duration : std::numeric_limits<double>::quiet_NaN();
            self->frameDuration_ = frame;
            // A file cut short plays and seeks within what it still holds, and says so.
            if (std::isfinite(intact)) {
                self->notice_ = QStringLiteral("%1 파일의 끝부분이 잘려 있어 앞의 %2초만 재생할 수 있습니다")
                                    .arg(QFileInfo(path).fileName(), QString::number(intact, 'f', 1));
                if (intact > 0) self->duration_ = std::isfinite(self->duration_) ? std::min(self->duration_, intact) : intact;
            }
            self->playerOrigin_ = std::isfinite(origin) ? origin : 0.0;
            self->status_ = VideoItemStatus::ready;
            self->pausedTime_ = std::max(0.0, at);
            self->show(first, shown, filter, std::max(0.0, at));
            emit self->statusChanged();
            emit self->positionChanged(self->pausedTime_);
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

double QtVideoBackend::playerSeconds() const {
    double t = player_->position() / 1000.0 - playerOrigin_;
    if (std::isfinite(duration_)) t = std::min(t, duration_);
    return std::max(0.0, t);
}

qint64 QtVideoBackend::playerPosition(double seconds) const {
    return qint64(std::llround((seconds + playerOrigin_) * 1000.0));
}

double QtVideoBackend::currentTime() const {
    if (rate_ > 0 && pumping_) {
        double t = pumpStart_ + pumpClock_.elapsed() / 1000.0 * rate_;
        if (std::isfinite(duration_)) t = std::min(t, duration_);
        return t;
    }
    if (rate_ > 0 && player_) return playerSeconds();
    return pausedTime_;
}

bool QtVideoBackend::playerReaches(double seconds) const {
    if (playerOrigin_ <= 0) return true;
    // Qt keeps a position within its own length, which leaves the late start out.
    return seconds + playerOrigin_ <= player_->duration() / 1000.0 - 0.05;
}

void QtVideoBackend::startPump(double from) {
    if (player_) player_->pause();
    pumping_ = true;
    pumpStart_ = from;
    pumpClock_.start();
    pumpTimer_.start();
    pumpTick();
}

void QtVideoBackend::stopPump() {
    pumping_ = false;
    pumpTimer_.stop();
}

void QtVideoBackend::pumpTick() {
    if (!pumping_ || pumpBusy_ || !decoder_ || rate_ <= 0) return;
    const double target = currentTime();
    if (std::isfinite(duration_) && target >= duration_ - 1e-6) {
        stopPump();
        endOfMedia();
        return;
    }
    // The frame due now; one request at a time, so a slow decode drops frames instead of falling behind.
    pumpBusy_ = true;
    const quint64 generation = generation_;
    QPointer<QtVideoBackend> self(this);
    auto decoder = decoder_;
    const auto filter = filter_;
    decodeQueue_.async([self, decoder, target, generation, filter] {
        double at = -1;
        const QImage raw = decoder->frameAt(target, &at);
        QImage shown = raw;
        if (filter && !shown.isNull()) filter->apply(shown);
        MainQueue::async([self, raw, shown, filter, at, generation] {
            if (!self || self->generation_ != generation) return;
            self->pumpBusy_ = false;
            if (!self->pumping_ || raw.isNull()) return;
            self->playFrameShown_ = true;
            self->show(raw, shown, filter, at >= 0 ? at : self->currentTime());
        });
    });
}

void QtVideoBackend::setRate(double rate) {
    if (!std::isfinite(rate) || rate < 0) rate = 0;
    if (rate == rate_) return;
    if (rate > 0) {
        if (!hasItem() || status_ != VideoItemStatus::ready || !player_) return;
        if (pumping_) {
            // A new speed from where the play is now.
            pumpStart_ = currentTime();
            pumpClock_.start();
        }
        player_->setPlaybackRate(rate);
        if (rate_ == 0) {
            playFrameShown_ = false;
            rate_ = rate;
            // Play from the exact frame on screen. Where Qt's player cannot go (a clip whose clock
            // starts late), the decoder's frames play instead, without sound.
            if (playerReaches(pausedTime_)) {
                player_->setPosition(playerPosition(pausedTime_));
                player_->play();
            } else {
                startPump(pausedTime_);
            }
            positionTimer_.start();
        }
    } else {
        if (player_ && rate_ > 0) {
            // Paused on the frame on screen, which the decoder has not seen.
            pausedTime_ = playFrameShown_ ? shownTime_ : pumping_ ? currentTime() : playerSeconds();
            shownTime_ = pausedTime_;
            decoderBehind_ = true;
            player_->pause();
        }
        stopPump();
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
    // Qt's player gives up early on a file whose data stops before its index does: the decoder
    // plays on to the last picture there is.
    if (!pumping_ && rate_ > 0 && std::isfinite(duration_)) {
        const bool early = playFrameShown_ ? shownTime_ < duration_ - 0.25 : !notice_.isEmpty();
        if (early) {
            startPump(playFrameShown_ ? shownTime_ : pausedTime_);
            return;
        }
    }
    positionTimer_.stop();
    stopPump();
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
        if (pumping_) {
            pumpStart_ = seconds;
            pumpClock_.start();
        } else if (playerReaches(seconds)) {
            player_->setPosition(playerPosition(seconds));
        } else {
            startPump(seconds);
        }
        QPointer<QtVideoBackend> self(this);
        MainQueue::async([self, seconds, generation, done = std::move(done)] {
            if (self && self->generation_ == generation) emit self->positionChanged(seconds);
            if (done) done();
        });
        return;
    }
    // Paused: the exact frame from FFmpeg. The position counts from the request at once, so a
    // step or a marker set right after it uses the new time; the frame's own start follows.
    pausedTime_ = seconds;
    decoderBehind_ = false;
    const quint64 request = ++decodeRequest_;
    QPointer<QtVideoBackend> self(this);
    auto decoder = decoder_;
    const auto filter = filter_;
    decodeQueue_.async([self, decoder, seconds, generation, request, filter, done = std::move(done)] {
        double at = -1;
        const QImage raw = decoder->frameAt(seconds, &at);
        QImage shown = raw;
        if (filter && !shown.isNull()) filter->apply(shown);
        MainQueue::async([self, raw, shown, filter, at, seconds, generation, request, done] {
            if (self) self->finishDecode(generation, request, raw, shown, filter, at, seconds);
            if (done) done();
        });
    });
}

void QtVideoBackend::finishDecode(quint64 generation, quint64 request, const QImage& raw, const QImage& shown,
                                  const std::shared_ptr<const VideoFrameFilter>& filter, double at, double asked) {
    if (generation_ != generation) return;
    if (!raw.isNull()) show(raw, shown, filter, at >= 0 ? at : asked);
    if (request != decodeRequest_) return;
    if (!raw.isNull() && at >= 0) pausedTime_ = at;
    emit positionChanged(pausedTime_);
}

void QtVideoBackend::stepByCount(int frames) {
    if (!hasItem() || status_ != VideoItemStatus::ready || !decoder_ || frames == 0) return;
    // From the frame on screen, by the clip's own frame times. After playback the decoder is told
    // where that is; otherwise it steps on from the frame it gave last (earlier steps included).
    const double from = decoderBehind_ ? shownTime_ : std::numeric_limits<double>::quiet_NaN();
    decoderBehind_ = false;
    const quint64 request = ++decodeRequest_;
    const quint64 generation = generation_;
    QPointer<QtVideoBackend> self(this);
    auto decoder = decoder_;
    const auto filter = filter_;
    decodeQueue_.async([self, decoder, from, frames, generation, request, filter] {
        double at = -1;
        const QImage raw = decoder->step(from, frames, &at);
        QImage shown = raw;
        if (filter && !shown.isNull()) filter->apply(shown);
        MainQueue::async([self, raw, shown, filter, at, generation, request] {
            if (self) self->finishDecode(generation, request, raw, shown, filter, at, self->pausedTime_);
        });
    });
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
                self->show(raw, shown, filter, std::numeric_limits<double>::quiet_NaN());
        });
    });
}

void QtVideoBackend::show(const QImage& raw, const QImage& filtered,
                          const std::shared_ptr<const VideoFrameFilter>& filterUsed, double time) {
    raw_ = raw;
    shown_ = filtered;
    if (!std::isnan(time)) shownTime_ = time;
    emit frameChanged();
    // The filter changed while this frame was on its way (a LUT put on before the first frame).
    if (filterUsed != filter_) refilter();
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
            std::shared_ptr<VideoFrameConverter> converter;
            double startOffset = 0;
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
                converter = pending->converter;
                startOffset = pending->startOffset;
            }
            // Until the clip's look is known its frames are not shown (play waits for it anyway).
            // One drain at a time uses the converter.
            if (!converter) continue;
            const QImage raw = converter->convert(*next);
            if (raw.isNull()) continue;
            const double time = next->startTime() >= 0 ? std::max(0.0, double(next->startTime()) / 1e6 - startOffset)
                                                       : std::numeric_limits<double>::quiet_NaN();
            QImage shown = raw;
            if (filter) {
                shown.detach();
                filter->apply(shown);
            }
            MainQueue::async([self, raw, shown, filter, time, generation] {
                if (self && self->generation_ == generation && self->rate_ > 0) {
                    self->playFrameShown_ = self->playFrameShown_ || !std::isnan(time);
                    self->show(raw, shown, filter, time);
                }
            });
        }
    });
}
