#pragma once

#include "platform/WorkQueue.h"
#include "video/LUTService.h"
#include "video/VideoBackend.h"
#include "video/VideoMarkers.h"
#include "video/VideoMetadata.h"

#include <QChar>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// The one video player of the process: loading, play and pause, throttled exact seeks, J/K/L
// shuttle, IN/OUT markers, frame export, the level meter, the LUT preview with its recent list,
// and the clip's metadata with LOG detection. Main thread; every published value changes there
// and is announced by changed().
class VideoPlayerManager : public QObject {
    Q_OBJECT
public:
    // The application's player over the Qt Multimedia / FFmpeg engine.
    static VideoPlayerManager& shared();

    // A player over any engine (tests); `defaults` keeps the recent LUT list (nullptr: the
    // standard settings). Loads the recent LUT list.
    explicit VideoPlayerManager(std::unique_ptr<VideoBackend> backend, UserDefaults* defaults = nullptr,
                                QObject* parent = nullptr);
    ~VideoPlayerManager() override;

    VideoBackend& player() { return *backend_; }
    const VideoBackend& player() const { return *backend_; }

    // ---- published ----
    bool isPlaying() const { return isPlaying_; }
    double currentTime() const { return currentTime_; }
    double duration() const { return duration_; }
    double progress() const { return progress_; }
    QString currentTimeText() const { return currentTimeText_; }
    QString durationText() const { return durationText_; }
    bool isReady() const { return isReady_; }
    // The loaded clip cannot be played: why, in Korean (empty while it can, or is still loading).
    QString failureReason() const;
    // What the person should know of the loaded clip while it is shown (a file cut short), naming
    // the file; empty otherwise. It belongs to that clip: the player shows it over its picture.
    QString notice() const;
    float playbackRate() const { return playbackRate_; }
    float volume() const { return volume_; }
    bool isMuted() const { return isMuted_; }
    float audioLevelL() const { return audioLevelL_; }
    float audioLevelR() const { return audioLevelR_; }
    bool isLOGVideo() const { return isLOGVideo_; }
    bool lutApplied() const { return lutApplied_; }
    const std::optional<VideoMetadata>& videoMetadata() const { return videoMetadata_; }
    const QList<LUTService::LUTData>& recentLUTs() const { return recentLUTs_; }
    const std::optional<LUTService::LUTData>& activeLUT() const { return activeLUT_; }
    bool autoApplyLUT() const { return autoApplyLUT_; }
    const VideoMarkers& markers() const { return markers_; }
    std::optional<QString> currentURL() const { return currentURL_; }
    int jklReverseLevel() const { return jklReverseLevel_; }

    void setAutoApplyLUT(bool on);

    // ---- playback ----
    void loadVideo(const QString& path);
    void play();
    void pause();
    void togglePlayPause();
    void seek(double fraction);
    void setRate(float rate);
    void toggleMute();
    void setVolume(float volume);
    // Pauses and shows the next (1) or previous (-1) frame.
    void stepFrame(int frames);
    void cleanup();
    static QString formatTime(double seconds);

    // ---- J/K/L ----
    void jklScrub(QChar key);

    // ---- markers ----
    void markInAtCurrent();
    void markOutAtCurrent();
    void jumpToIn();
    void jumpToOut();
    void clearMarkers();
    void clearInMarker();
    void clearOutMarker();

    // ---- frame export ----
    // Asks where (proposing "frame_<m-ss>.jpg") and writes the frame at the current position in
    // the background, PNG when the chosen name ends in ".png", else JPEG at quality 95.
    void exportCurrentFrame();
    static QString proposedFrameName(double seconds);
    // Writes the exact frame of `video` at `seconds` to `path` (PNG for a ".png" name, else JPEG
    // at quality 95). Any thread. Empty when written, else a Korean reason.
    static QString writeFrame(const QString& video, double seconds, const QString& path);
    // The save panel (tests); it gets the proposed path and returns the chosen one or "".
    void setSavePanelForTesting(std::function<QString(const QString& proposedPath)> panel);

    // ---- level meter ----
    void startAudioMeter();
    void stopAudioMeter();
    bool isMeterRunning() const { return meterRunning_; }

    // ---- LUT ----
    void applyLUT(const LUTService::LUTData& lut);
    void removeLUT();
    void suspendLUTForJKL();
    void restoreLUTAfterJKL();
    void toggleLUT();
    void addToRecentLUTs(const LUTService::LUTData& lut);
    void saveRecentLUTs();
    void loadRecentLUTs();
    // What the LUT menu does with a chosen table: active, first in the recent list, applied.
    void chooseLUT(const LUTService::LUTData& lut);
    // The menu's clear-history action: empty list, no active table; the picture keeps its LUT.
    void clearLUTHistory();
    static constexpr int maxRecentLUTs = 10;
    static constexpr int recentLUTsAtLaunch = 3;

    // ---- metadata ----
    // Reads the clip's facts off the main thread (tests replace it).
    using MetadataReader = std::function<VideoMetadata(const QString& path, const std::atomic<bool>* cancelled)>;
    void setMetadataReaderForTesting(MetadataReader reader);

    static constexpr const char* markersChangedNotification = "videoMarkersChanged";

signals:
    void changed();
    // A short Korean message for the person (a failed save or export).
    void message(const QString& text);
    // A frame export finished writing `path` (tests, the status line).
    void frameExported(const QString& path);
    // Recent LUTs read at start are in place.
    void recentLUTsLoaded();

private:
    void onStatus();
    void onRate(double rate);
    void onPosition(double seconds);
    void onPlayedToEnd();
    void seekCoarse(double seconds);
    void performPreciseSeek();
    void startJklReverseTimer(double interval);
    void reverseTick(double step, double interval);
    void stopReverseTimer();
    void meterTick();
    void startMetadata(const QString& path);
    void publishMetadata(const VideoMetadata& meta, const QString& path);
    void saveMarkers(const VideoMarkers& markers);
    void setPlaybackRateShown();
    void restorePlayerMute();

    std::unique_ptr<VideoBackend> backend_;
    UserDefaults* defaults_ = nullptr;

    bool isPlaying_ = false;
    double currentTime_ = 0;
    double duration_ = 0;
    double progress_ = 0;
    QString currentTimeText_ = QStringLiteral("0:00");
    QString durationText_ = QStringLiteral("0:00");
    bool isReady_ = false;
    float playbackRate_ = 1.0f;
    float volume_ = 1.0f;
    bool isMuted_ = false;
    float audioLevelL_ = 0;
    float audioLevelR_ = 0;
    bool isLOGVideo_ = false;
    bool lutApplied_ = false;
    // The user chose a LUT while this clip is open: late metadata leaves it on.
    bool lutChosenForClip_ = false;
    std::optional<VideoMetadata> videoMetadata_;
    QList<LUTService::LUTData> recentLUTs_;
    std::optional<LUTService::LUTData> activeLUT_;
    bool autoApplyLUT_ = true;
    VideoMarkers markers_;

    std::optional<QString> currentURL_;
    bool isSeekInProgress_ = false;
    double chaseTime_ = 0;
    double lastSeekFiredAt_ = 0;
    WorkSlot throttleWork_;
    WorkSlot reverseTimer_;
    bool reverseTimerRunning_ = false;
    int jklReverseLevel_ = 0;
    WorkSlot meterTimer_;
    bool meterRunning_ = false;

    quint64 metadataGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> metadataCancel_;
    quint64 lutGeneration_ = 0;
    std::shared_ptr<const VideoFrameFilter> suspendedFilter_;
    std::optional<LUTService::LUTData> lastLUT_;
    bool recentLoadedByUser_ = false;

    MetadataReader metadataReader_;
    std::function<QString(const QString&)> savePanel_;
};
