#pragma once

// User-started prewarm of a whole folder's thumbnails in three passes of growing size (900, 1800
// and 4096 pixels), from the thumbnails and previews stored in the files; it fills the thumbnail
// memory and disk caches, never the preview cache. Progress is published on the main thread.
//
// The pre-filters and the work run on the generator's own serial queue, so a list of thousands
// of files never holds the main thread. Every run carries a number: work of a cancelled or
// replaced run never advances the progress of a newer one.

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include "thumbnails/ThumbnailVersion.h"

#include <atomic>
#include <functional>
#include <memory>

class SerialQueue;

class InitialPreviewGenerator : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<QImage(const QString& path)> diskByPath;
        // Writes a disk thumbnail of the photo's version; the live one hands the write to a
        // background queue.
        std::function<void(const QString& path, const ThumbnailVersion& version, const QImage& image)> diskSet;
        std::function<QImage(const QString& path)> memoryGet;
        // A mark of the memory cache taken before a file is read, and the store that refuses the
        // picture when the photo changed or turned since (ThumbnailCache::mark()).
        std::function<quint64()> memoryMark;
        std::function<void(const QString& path, const QImage& image, quint64 mark)> memorySet;
        // The thumbnail or preview stored in the file, upright, longest side at most maxPixel;
        // null when the file stores none (the image itself is never decoded).
        std::function<QImage(const QString& path, int maxPixel)> storedThumbnail;
        // The photo's version, read before its thumbnail is made; nothing when it is gone.
        std::function<std::optional<ThumbnailVersion>(const QString& path)> version;
        std::function<bool()> navigationBusy;
        std::function<void(int ms)> sleepMs;
        static Deps live();
    };

    static InitialPreviewGenerator& shared();
    explicit InitialPreviewGenerator(Deps deps, QObject* parent = nullptr);
    ~InitialPreviewGenerator() override;

    bool isRunning() const { return isRunning_; }
    int current() const { return current_; }
    int total() const { return total_; }
    int phase() const { return phase_; }

    // Main thread.
    void start(const QStringList& urls);
    void cancel();
    // Waits for the queue (tests); the published steps still need the main loop.
    void waitForIdle();

    // ---- rules ----
    static int longSide(const QImage& image);
    // The pause after a generated file of a phase, in milliseconds (5 for an unknown phase).
    static int yieldMs(int phase);
    // Long side from which a file's disk thumbnail counts as done in a phase.
    static int doneThreshold(int phase);
    static int maxPixel(int phase);
    static QImage liveStoredThumbnail(const QString& path, int maxPixel);

signals:
    void progressChanged();

private:
    void runPhases(quint64 run, const QStringList& urls);
    void publish(quint64 run, std::function<void()> change);

    Deps deps_;
    bool isRunning_ = false;
    int current_ = 0;
    int total_ = 0;
    int phase_ = 0;
    std::shared_ptr<std::atomic<quint64>> run_ = std::make_shared<std::atomic<quint64>>(0);
    std::unique_ptr<SerialQueue> queue_;
};
