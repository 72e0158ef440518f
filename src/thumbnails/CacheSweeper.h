#pragma once

// Fills the caches of the open folder while the photographer does nothing: after a quiet spell it
// generates the thumbnails the disk cache lacks, then decodes previews around the focused file into
// the preview cache. Any activity stops a sweep (in aggressive mode only scrolling does).
//
// Threads: everything public is called on the main thread. The providers are asked there only: a
// sweep works from a snapshot (storage speed, mode, focus, decode sources and cache keys) taken
// when it starts, and the busy and scrolling states it polls are copied into atomics on the main
// thread while it runs. No worker reads the store.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include "model/SystemSpec.h"
#include "platform/WorkQueue.h"
#include "thumbnails/IdlePreviewPrefetch.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CacheSweeper : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<bool(const QString& path)> hasThumb;
        std::function<QImage(const QString& path)> generateThumbnailSync;
        PreviewCachePort previews;  // the application connects it; unconnected means no preview pass
        // The "previewMaxResolution" setting (nothing when missing).
        std::function<std::optional<QString>()> previewMaxResolution;
        std::function<void(double seconds)> sleep;
        PerformanceTier tier = PerformanceTier::standard;
        // The shared thumbnail caches, the settings store and the machine tier.
        static Deps live();
    };

    static CacheSweeper& shared();
    explicit CacheSweeper(Deps deps, QObject* parent = nullptr);
    ~CacheSweeper() override;

    Deps& deps() { return deps_; }

    // Providers, set once by the main window (main thread); each may stay empty.
    std::function<bool()> isSlowDiskProvider;
    std::function<bool()> isBusyProvider;
    std::function<bool()> aggressiveModeProvider;
    std::function<bool()> isScrollingProvider;
    std::function<bool()> isRecursiveScanProvider;
    std::function<bool()> isRecursiveModeProvider;
    // The focused entry's file; the preview window is placed around it in the list of files given
    // to prepareForFolder (so folder rows of the store's list cannot shift it).
    std::function<std::optional<QString>()> selectedURLProvider;
    // The file to decode for a listed file (nothing: the file itself).
    std::function<std::optional<QString>(const QString& path)> resolveDecodeURLProvider;

    bool recursiveModeActive = false;

    bool isSweeping() const { return isSweeping_; }
    QString sweepMessage() const { return sweepMessage_; }

    void notifyActivity();
    void cancel();
    void prepareForFolder(const QString& folder, const QStringList& files);

    // Waits until the sweep thread is idle (tests, shutdown); the end step still needs the main loop.
    void waitForRun();

    // ---- rules ----
    static double idleDelay(bool aggressive, bool slowDisk);
    static double quietTime(bool slowDisk);
    static int thumbnailOperations(PerformanceTier tier);
    static int previewOperations(bool aggressive, bool slowDisk, PerformanceTier tier);
    static int previewWindow(PerformanceTier tier);
    // [first, end) of the normal-mode preview window.
    static std::pair<int, int> windowRange(int count, int focus, int halfWidth);
    struct PreviewSize {
        int resolution = 0;  // of the cache key
        int longEdge = 0;
        bool operator==(const PreviewSize&) const = default;
    };
    static PreviewSize previewSize(const std::optional<QString>& setting, int optimalLongEdge);
    static constexpr double rearmSpacing = 0.05;

signals:
    void stateChanged();

private:
    struct PreviewJob {
        QString file;
        QString source;
        QString key;
    };
    struct Run;

    bool ask(const std::function<bool()>& provider) const { return provider && provider(); }
    void rescheduleIdleTimer();
    void startSweepIfIdle();
    void generateIfMissing(const QString& file);
    void runSweep(const std::shared_ptr<Run>& run);
    void pollLiveState();
    void setState(bool sweeping, const QString& message);

    Deps deps_;
    bool isSweeping_ = false;
    QString sweepMessage_;
    double lastActivity_;
    std::optional<double> lastReschedule_;
    WorkSlot idleTimer_;
    WorkSlot livePoll_;
    WorkItem::Ptr sweepWork_;

    mutable std::mutex sweepLock_;  // guards the two lists and their version
    QStringList pendingThumbnails_;
    QStringList pendingPreviews_;
    quint64 previewsVersion_ = 0;

    std::atomic<bool> busyNow_{false};
    std::unique_ptr<SerialQueue> sweepQueue_;
};
