#include "video/VideoPlayerManager.h"

#include "folders/SandboxBookmarkService.h"
#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessMemory.h"
#include "platform/UserDefaults.h"
#include "video/QtVideoBackend.h"
#include "video/VideoDecoder.h"
#include "video/VideoMarkerService.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const char* const recentLUTURLsKey = "recentLUTURLs";
const char* const recentLUTsBookmarks = "recentLUTs";

// The LUT preview's filter: the prepared table applied to each frame.
class LutFrameFilter final : public VideoFrameFilter {
public:
    explicit LutFrameFilter(const LUTService::LUTData& lut) : lut_(lut) {}
    void apply(QImage& frame) const override { lut_.apply(frame); }

private:
    LUTService::Lut3D lut_;
};

}  // namespace

VideoPlayerManager& VideoPlayerManager::shared() {
    static VideoPlayerManager* manager = new VideoPlayerManager(std::make_unique<QtVideoBackend>());
    return *manager;
}

VideoPlayerManager::VideoPlayerManager(std::unique_ptr<VideoBackend> backend, UserDefaults* defaults, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), defaults_(defaults ? defaults : &UserDefaults::standard()) {
    metadataReader_ = [](const QString& path, const std::atomic<bool>* cancelled) {
        return VideoDecoder::readMetadata(path, cancelled);
    };
    connect(backend_.get(), &VideoBackend::statusChanged, this, &VideoPlayerManager::onStatus);
    connect(backend_.get(), &VideoBackend::rateChanged, this, &VideoPlayerManager::onRate);
    connect(backend_.get(), &VideoBackend::positionChanged, this, &VideoPlayerManager::onPosition);
    connect(backend_.get(), &VideoBackend::playedToEnd, this, &VideoPlayerManager::onPlayedToEnd);
    loadRecentLUTs();
}

VideoPlayerManager::~VideoPlayerManager() {
    cleanup();
}

// ---- published setters ------------------------------------------------------------------------

void VideoPlayerManager::setAutoApplyLUT(bool on) {
    autoApplyLUT_ = on;
    emit changed();
}

// ---- loading and playback ---------------------------------------------------------------------

void VideoPlayerManager::loadVideo(const QString& path) {
    if (currentURL_ && *currentURL_ == path) return;
    cleanup();
    currentURL_ = path;
    markers_ = VideoMarkerService::shared().markers(path);
    backend_->setSource(path);
    backend_->setVolume(isMuted_ ? 0.0f : volume_);
    startMetadata(path);
    emit changed();
}

void VideoPlayerManager::play() {
    if (playbackRate_ <= 0) playbackRate_ = 1.0f;
    stopReverseTimer();
    jklReverseLevel_ = 0;
    // Forward play after J: the sound and the LUT the controls show come back.
    restorePlayerMute();
    restoreLUTAfterJKL();
    backend_->setRate(playbackRate_);
    emit changed();
}

void VideoPlayerManager::pause() {
    backend_->setRate(0);
    stopReverseTimer();
    jklReverseLevel_ = 0;
    emit changed();
}

void VideoPlayerManager::togglePlayPause() {
    if (!isPlaying_ && jklReverseLevel_ < 1)
        play();
    else
        pause();
}

void VideoPlayerManager::seek(double fraction) {
    if (!isReady_ || !backend_->hasItem() || backend_->status() != VideoItemStatus::ready) return;
    const double d = backend_->duration();
    if (!std::isfinite(d)) return;
    if (!std::isfinite(fraction)) return;
    seekCoarse(std::clamp(fraction, 0.0, 1.0) * d);
}

void VideoPlayerManager::seekCoarse(double seconds) {
    chaseTime_ = seconds;
    const double now = Clock::current().now();
    const double elapsed = now - lastSeekFiredAt_;
    if (elapsed >= 0.1 && !isSeekInProgress_) {
        performPreciseSeek();
        lastSeekFiredAt_ = now;
        return;
    }
    QPointer<VideoPlayerManager> self(this);
    throttleWork_.schedule(std::max(0.1 - elapsed, 0.01), [self] {
        if (!self || self->isSeekInProgress_) return;
        self->performPreciseSeek();
        self->lastSeekFiredAt_ = Clock::current().now();
    });
}

void VideoPlayerManager::performPreciseSeek() {
    if (!backend_->hasItem() || backend_->status() != VideoItemStatus::ready) return;
    isSeekInProgress_ = true;
    const double target = chaseTime_;
    QPointer<VideoPlayerManager> self(this);
    backend_->seek(target, 0, 0, [self, target] {
        if (!self) return;
        self->isSeekInProgress_ = false;
        const double now = Clock::current().now();
        if (self->chaseTime_ != target && now - self->lastSeekFiredAt_ >= 0.1) {
            self->performPreciseSeek();
            self->lastSeekFiredAt_ = now;
        }
    });
}

void VideoPlayerManager::setRate(float rate) {
    playbackRate_ = rate;
    if (isPlaying_) backend_->setRate(rate);
    emit changed();
}

void VideoPlayerManager::toggleMute() {
    isMuted_ = !isMuted_;
    backend_->setVolume(isMuted_ ? 0.0f : volume_);
    emit changed();
}

void VideoPlayerManager::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (!isMuted_) backend_->setVolume(volume_);
    emit changed();
}

void VideoPlayerManager::stepFrame(int frames) {
    pause();
    if (backend_->hasItem()) backend_->stepByCount(frames);
}

void VideoPlayerManager::cleanup() {
    ++metadataGeneration_;
    if (metadataCancel_) metadataCancel_->store(true);
    metadataCancel_.reset();
    ++lutGeneration_;
    throttleWork_.cancel();
    stopReverseTimer();
    jklReverseLevel_ = 0;
    isSeekInProgress_ = false;
    lastSeekFiredAt_ = 0;
    suspendedFilter_.reset();
    backend_->setRate(0);
    backend_->setFrameFilter(nullptr);
    backend_->setSource(QString());
    // The clip's frames are freed on its decode threads; their pages go back to the system once
    // those are done, not into the heaps of threads that may never decode a clip that size again.
    ProcessMemory::giveBackFreedPages();
    currentURL_.reset();
    isReady_ = false;
    isPlaying_ = false;
    currentTime_ = 0;
    duration_ = 0;
    progress_ = 0;
    currentTimeText_ = QStringLiteral("0:00");
    durationText_ = QStringLiteral("0:00");
    lutApplied_ = false;
    lutChosenForClip_ = false;
    isLOGVideo_ = false;
    videoMetadata_.reset();
    stopAudioMeter();
    emit changed();
}

QString VideoPlayerManager::failureReason() const {
    if (!currentURL_ || backend_->status() != VideoItemStatus::failed) return {};
    const QString reason = backend_->failureReason();
    return reason.isEmpty() ? QStringLiteral("파일을 열 수 없습니다") : reason;
}

QString VideoPlayerManager::notice() const {
    if (!currentURL_ || backend_->status() != VideoItemStatus::ready) return {};
    return backend_->notice();
}

QString VideoPlayerManager::formatTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return QStringLiteral("0:00");
    const qint64 s = qint64(seconds);
    if (s < 3600) return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

void VideoPlayerManager::onStatus() {
    switch (backend_->status()) {
    case VideoItemStatus::ready: {
        isReady_ = true;
        const double d = backend_->duration();
        duration_ = std::isfinite(d) ? d : 0;
        durationText_ = formatTime(duration_);
        break;
    }
    case VideoItemStatus::failed: isReady_ = false; break;
    default: return;
    }
    emit changed();
}

void VideoPlayerManager::onRate(double rate) {
    isPlaying_ = rate != 0 && std::isfinite(rate);
    if (isPlaying_)
        startAudioMeter();
    else
        stopAudioMeter();
    emit changed();
}

void VideoPlayerManager::onPosition(double seconds) {
    if (!backend_->hasItem()) return;
    const double d = backend_->duration();
    if (!std::isfinite(d) || d <= 0.001) return;
    currentTime_ = seconds;
    progress_ = std::clamp(seconds / d, 0.0, 1.0);
    currentTimeText_ = formatTime(seconds);
    emit changed();
}

void VideoPlayerManager::onPlayedToEnd() {
    backend_->seek(0, 0, 0, {});
    isPlaying_ = false;
    progress_ = 0;
    currentTime_ = 0;
    currentTimeText_ = QStringLiteral("0:00");
    emit changed();
}

// ---- J/K/L ------------------------------------------------------------------------------------

void VideoPlayerManager::restorePlayerMute() { backend_->setMuted(isMuted_); }

void VideoPlayerManager::setPlaybackRateShown() {
    playbackRate_ = jklReverseLevel_ >= 1 ? float(jklReverseLevel_) : float(std::fabs(backend_->rate()));
}

void VideoPlayerManager::jklScrub(QChar key) {
    if (key == u'j') {
        stopReverseTimer();
        jklReverseLevel_ = std::min(jklReverseLevel_ + 1, 2);
        if (lutApplied_) suspendLUTForJKL();
        const bool item = backend_->hasItem();
        const bool reverse = item && backend_->canPlayReverse();
        const bool fastReverse = item && backend_->canPlayFastReverse();
        backend_->setMuted(true);
        if (jklReverseLevel_ == 2 && fastReverse) {
            backend_->setRate(-2.0);
        } else if (jklReverseLevel_ == 1 && reverse) {
            backend_->setRate(-1.0);
        } else {
            backend_->setRate(0);
            startJklReverseTimer(0.06);
        }
    } else if (key == u'k') {
        backend_->setRate(0);
        stopReverseTimer();
        jklReverseLevel_ = 0;
        restorePlayerMute();
        restoreLUTAfterJKL();
    } else if (key == u'l') {
        stopReverseTimer();
        jklReverseLevel_ = 0;
        restorePlayerMute();
        restoreLUTAfterJKL();
        const double r = backend_->rate();
        backend_->setRate(std::min(r < 0 ? 1.0 : r + 1.0, 4.0));
    }
    setPlaybackRateShown();
    emit changed();
}

void VideoPlayerManager::stopReverseTimer() {
    reverseTimer_.cancel();
    reverseTimerRunning_ = false;
}

void VideoPlayerManager::startJklReverseTimer(double interval) {
    const double step = jklReverseLevel_ * interval;
    reverseTimerRunning_ = true;
    QPointer<VideoPlayerManager> self(this);
    reverseTimer_.schedule(interval, [self, step, interval] {
        if (self) self->reverseTick(step, interval);
    });
}

void VideoPlayerManager::reverseTick(double step, double interval) {
    if (!reverseTimerRunning_) return;
    // The next tick is due one interval after this one, whatever this one does.
    QPointer<VideoPlayerManager> self(this);
    reverseTimer_.schedule(interval, [self, step, interval] {
        if (self) self->reverseTick(step, interval);
    });
    if (!backend_->hasItem()) return;
    if (backend_->status() != VideoItemStatus::ready || isSeekInProgress_) return;
    const double target = backend_->currentTime() - step;
    if (target >= 0) {
        isSeekInProgress_ = true;
        backend_->seek(target, 0.05, 0.05, [self] {
            if (self) self->isSeekInProgress_ = false;
        });
    } else {
        stopReverseTimer();
        jklReverseLevel_ = 0;
        backend_->seek(0, 0, 0, {});
        emit changed();
    }
}

// ---- markers ----------------------------------------------------------------------------------

void VideoPlayerManager::saveMarkers(const VideoMarkers& markers) {
    markers_ = markers;
    emit changed();
    const QString url = *currentURL_;
    const VideoMarkerService::SaveResult result = VideoMarkerService::shared().save(markers, url);
    if (!result.ok) emit message(result.message);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(markersChangedNotification), url);
}

void VideoPlayerManager::markInAtCurrent() {
    if (!currentURL_ || !isReady_ || duration_ <= 0) return;
    const double t = currentTime_;
    VideoMarkers m;
    m.inSeconds = t;
    if (markers_.outSeconds && *markers_.outSeconds > t) m.outSeconds = markers_.outSeconds;
    saveMarkers(m);
}

void VideoPlayerManager::markOutAtCurrent() {
    if (!currentURL_ || !isReady_ || duration_ <= 0) return;
    const double t = currentTime_;
    VideoMarkers m;
    m.outSeconds = t;
    if (markers_.inSeconds && *markers_.inSeconds < t) m.inSeconds = markers_.inSeconds;
    saveMarkers(m);
}

void VideoPlayerManager::jumpToIn() {
    if (!markers_.inSeconds || !isReady_ || duration_ <= 0) return;
    seek(*markers_.inSeconds / duration_);
}

void VideoPlayerManager::jumpToOut() {
    if (!markers_.outSeconds || !isReady_ || duration_ <= 0) return;
    seek(*markers_.outSeconds / duration_);
}

void VideoPlayerManager::clearMarkers() {
    if (!currentURL_) return;
    saveMarkers({});
}

void VideoPlayerManager::clearInMarker() {
    if (!currentURL_) return;
    saveMarkers({std::nullopt, markers_.outSeconds});
}

void VideoPlayerManager::clearOutMarker() {
    if (!currentURL_) return;
    saveMarkers({markers_.inSeconds, std::nullopt});
}

// ---- frame export -----------------------------------------------------------------------------

QString VideoPlayerManager::proposedFrameName(double seconds) {
    return QStringLiteral("frame_") + formatTime(seconds).replace(QLatin1Char(':'), QLatin1Char('-')) +
           QStringLiteral(".jpg");
}

void VideoPlayerManager::setSavePanelForTesting(std::function<QString(const QString&)> panel) { savePanel_ = std::move(panel); }

QString VideoPlayerManager::writeFrame(const QString& video, double seconds, const QString& path) {
    VideoDecoder decoder;
    QImage frame;
    if (decoder.open(video)) frame = decoder.frameAt(seconds);
    if (frame.isNull()) return QStringLiteral("이 위치의 프레임을 읽을 수 없어 저장하지 못했습니다");
    const bool png = QFileInfo(path).suffix().toLower() == QLatin1String("png");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, png ? "png" : "jpeg");
    if (!png) writer.setQuality(95);
    if (!writer.write(frame)) return QStringLiteral("프레임을 이미지로 만들지 못했습니다");
    if (const AtomicFile::Result r = AtomicFile::write(path, bytes); !r)
        return QStringLiteral("프레임을 저장하지 못했습니다: %1").arg(r.errorString());
    return {};
}

void VideoPlayerManager::exportCurrentFrame() {
    if (!backend_->hasItem() || !currentURL_) return;
    const QString video = *currentURL_;
    // The frame on screen, by its own start time (a variable frame rate included).
    const double at = backend_->shownFrameTime();
    const QString proposed = QFileInfo(video).dir().filePath(proposedFrameName(at));
    QString chosen;
    if (savePanel_)
        chosen = savePanel_(proposed);
    else
        chosen = QFileDialog::getSaveFileName(nullptr, QStringLiteral("프레임 저장"), proposed,
                                              QStringLiteral("JPEG (*.jpg *.jpeg);;PNG (*.png)"));
    if (chosen.isEmpty()) return;
    QPointer<VideoPlayerManager> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, video, at, chosen] {
        const QString failure = writeFrame(video, at, chosen);
        MainQueue::async([self, failure, chosen] {
            if (!self) return;
            if (failure.isEmpty())
                emit self->frameExported(chosen);
            else
                emit self->message(failure);
        });
    });
}

// ---- level meter ------------------------------------------------------------------------------

void VideoPlayerManager::startAudioMeter() {
    if (meterRunning_) return;
    meterRunning_ = true;
    QPointer<VideoPlayerManager> self(this);
    meterTimer_.schedule(1.0 / 30.0, [self] {
        if (self) self->meterTick();
    });
}

void VideoPlayerManager::stopAudioMeter() {
    meterTimer_.cancel();
    meterRunning_ = false;
    if (audioLevelL_ != 0 || audioLevelR_ != 0) {
        audioLevelL_ = audioLevelR_ = 0;
        emit changed();
    }
}

void VideoPlayerManager::meterTick() {
    if (!meterRunning_) return;
    QPointer<VideoPlayerManager> self(this);
    meterTimer_.schedule(1.0 / 30.0, [self] {
        if (self) self->meterTick();
    });
    if (!isPlaying_) return;
    // The clip's own sound at the play position, as loud as the volume lets it out.
    const auto [l, r] = backend_->audioLevel(backend_->currentTime());
    const float gain = isMuted_ ? 0.0f : volume_;
    const float targetL = std::clamp(l * gain, 0.0f, 1.0f);
    const float targetR = std::clamp(r * gain, 0.0f, 1.0f);
    const auto smooth = [](float level, float target) {
        const float factor = level < target ? 0.6f : 0.15f;
        const float next = level + factor * (target - level);
        return next < 0.001f ? 0.0f : next;
    };
    audioLevelL_ = smooth(audioLevelL_, targetL);
    audioLevelR_ = smooth(audioLevelR_, targetR);
    emit changed();
}

// ---- LUT --------------------------------------------------------------------------------------

void VideoPlayerManager::applyLUT(const LUTService::LUTData& lut) {
    if (!backend_->hasItem()) return;
    const quint64 generation = ++lutGeneration_;
    const std::optional<QString> url = currentURL_;
    QPointer<VideoPlayerManager> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, lut, generation, url] {
        std::shared_ptr<const VideoFrameFilter> filter = std::make_shared<LutFrameFilter>(lut);
        MainQueue::async([self, filter, generation, url] {
            // Dropped when removed, replaced or another video came meanwhile.
            if (!self || self->lutGeneration_ != generation || self->currentURL_ != url) return;
            self->suspendedFilter_.reset();
            self->backend_->setFrameFilter(filter);
            self->lutApplied_ = true;
            emit self->changed();
        });
    });
}

void VideoPlayerManager::removeLUT() {
    ++lutGeneration_;  // an application still on its way is dropped
    suspendedFilter_.reset();
    backend_->setFrameFilter(nullptr);
    lutApplied_ = false;
    activeLUT_.reset();
    emit changed();
}

void VideoPlayerManager::suspendLUTForJKL() {
    if (!backend_->hasItem() || !backend_->frameFilter()) return;
    suspendedFilter_ = backend_->frameFilter();
    backend_->setFrameFilter(nullptr);
}

void VideoPlayerManager::restoreLUTAfterJKL() {
    if (!backend_->hasItem() || !suspendedFilter_) return;
    backend_->setFrameFilter(suspendedFilter_);
    suspendedFilter_.reset();
}

void VideoPlayerManager::toggleLUT() {
    if (lutApplied_) {
        lastLUT_ = activeLUT_;
        removeLUT();
        return;
    }
    std::optional<LUTService::LUTData> pick = lastLUT_;
    if (!pick && !recentLUTs_.isEmpty()) pick = recentLUTs_.first();
    if (!pick) return;
    chooseLUT(*pick);
}

void VideoPlayerManager::chooseLUT(const LUTService::LUTData& lut) {
    activeLUT_ = lut;
    recentLoadedByUser_ = true;
    lutChosenForClip_ = true;
    addToRecentLUTs(lut);
    applyLUT(lut);
    emit changed();
}

void VideoPlayerManager::clearLUTHistory() {
    recentLUTs_.clear();
    activeLUT_.reset();
    recentLoadedByUser_ = true;
    saveRecentLUTs();
    emit changed();
}

void VideoPlayerManager::addToRecentLUTs(const LUTService::LUTData& lut) {
    recentLUTs_.removeIf([&](const LUTService::LUTData& l) { return l.url == lut.url; });
    recentLUTs_.prepend(lut);
    while (recentLUTs_.size() > maxRecentLUTs) recentLUTs_.removeLast();
    recentLoadedByUser_ = true;
    saveRecentLUTs();
    emit changed();
}

void VideoPlayerManager::saveRecentLUTs() {
    QStringList paths;
    for (const LUTService::LUTData& l : recentLUTs_) paths << l.url;
    defaults_->setStringArray(QString::fromLatin1(recentLUTURLsKey), paths);
    SandboxBookmarkService::saveBookmarks(paths, QString::fromLatin1(recentLUTsBookmarks));
}

// A launch brings back the three latest; the list grows to ten again as LUTs are chosen.
void VideoPlayerManager::loadRecentLUTs() {
    QStringList paths = SandboxBookmarkService::resolveBookmarks(QString::fromLatin1(recentLUTsBookmarks));
    const bool fromBookmarks = !paths.isEmpty();
    qsizetype stored = paths.size();
    if (!fromBookmarks) {
        const auto list = defaults_->stringArray(QString::fromLatin1(recentLUTURLsKey));
        if (!list) return;
        stored = list->size();
        for (const QString& p : list->mid(0, recentLUTsAtLaunch))
            if (QFileInfo::exists(p)) paths << p;
    }
    paths = paths.mid(0, recentLUTsAtLaunch);
    // The tables are parsed off the main thread; the list appears when they are read.
    QPointer<VideoPlayerManager> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, paths, fromBookmarks, stored] {
        QList<LUTService::LUTData> kept;
        for (const QString& p : paths)
            if (auto lut = LUTService::parseFile(p)) kept << *lut;
        MainQueue::async([self, kept, fromBookmarks, stored] {
            if (!self) return;
            // A choice the person made meanwhile wins.
            if (!self->recentLoadedByUser_) {
                self->recentLUTs_ = kept;
                self->activeLUT_ = kept.isEmpty() ? std::nullopt : std::optional(kept.first());
                if (!fromBookmarks && kept.size() < stored) self->saveRecentLUTs();
                emit self->changed();
            }
            emit self->recentLUTsLoaded();
        });
    });
}

// ---- metadata ---------------------------------------------------------------------------------

void VideoPlayerManager::setMetadataReaderForTesting(MetadataReader reader) { metadataReader_ = std::move(reader); }

void VideoPlayerManager::startMetadata(const QString& path) {
    const quint64 generation = ++metadataGeneration_;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    metadataCancel_ = cancelled;
    QPointer<VideoPlayerManager> self(this);
    MetadataReader reader = metadataReader_;
    ConcurrentQueue::global(Qos::utility).async([self, reader, path, generation, cancelled] {
        VideoMetadata meta = reader(path, cancelled.get());
        if (cancelled->load()) return;
        meta.isLOG = VideoMetadataRules::detectLOGProfile(meta, path);
        meta.isRAWVideo = meta.codec.toLower() == QLatin1String("aprn") || meta.codec.toLower() == QLatin1String("aprh");
        MainQueue::async([self, meta, path, generation, cancelled] {
            // A cancelled extraction publishes nothing.
            if (!self || cancelled->load() || self->metadataGeneration_ != generation) return;
            self->publishMetadata(meta, path);
        });
    });
}

void VideoPlayerManager::publishMetadata(const VideoMetadata& meta, const QString& path) {
    std::fprintf(stderr, "%s\n", VideoMetadataRules::diagnosticLine(meta, path).toUtf8().constData());
    if (meta.fps > 0) VideoMarkerService::shared().rememberFrameRate(path, double(meta.fpsNum > 0 && meta.fpsDen > 0 ? double(meta.fpsNum) / meta.fpsDen : meta.fps));
    videoMetadata_ = meta;
    isLOGVideo_ = meta.isLOG || meta.isRAWVideo;
    if (autoApplyLUT_) {
        if (isLOGVideo_) {
            if (activeLUT_ && !lutApplied_) applyLUT(*activeLUT_);
        } else if (lutApplied_ && !lutChosenForClip_) {
            ++lutGeneration_;
            backend_->setFrameFilter(nullptr);
            suspendedFilter_.reset();
            lutApplied_ = false;
        }
    }
    emit changed();
}
