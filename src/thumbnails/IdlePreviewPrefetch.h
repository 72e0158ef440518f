#pragma once

// While the photographer browses, walks the whole folder nearest to the focus first and decodes
// previews into the preview cache three at a time, one batch per second, pausing while the
// process's resident memory is 30 % of physical memory or more.
//
// The preview cache lives in an area above this one, so it is reached through PreviewCachePort;
// the application fills the port from PreviewImageCache and PreviewLoadingPolicy.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "thumbnails/ThumbnailPrewarm.h"

#include <functional>
#include <memory>
#include <mutex>

class PhotoStore;
class SerialQueue;

// What the background passes need of the preview cache. Every member is safe on any thread.
struct PreviewCachePort {
    // PreviewLoadingPolicy::cacheKey(item, resolution, source).
    std::function<QString(const QString& item, int resolution, const QString& source)> cacheKey;
    // Memory, else disk tier (put back into memory); null when neither holds the key.
    std::function<QImage(const QString& key)> get;
    // Lookups that change no access stamp.
    std::function<bool(const QString& key)> memoryContains;
    std::function<bool(const QString& key)> diskFileExists;
    // A point in the cache's history of removals, taken before a decode; set() refuses a preview
    // whose file was deleted, replaced or turned since (0 when the cache keeps no such history).
    std::function<quint64()> mark;
    std::function<void(const QString& key, const QImage& image, quint64 madeAfter)> set;
    // Byte budget of the memory tier; 0 when it is off.
    std::function<qint64()> maxBytes;
    // Decode at a long-edge limit, rotation override applied; null on failure.
    std::function<QImage(const QString& url, double maxPixel)> loadOptimized;
    std::function<int()> optimalPreviewSize;

    bool isConnected() const { return cacheKey && get && set && loadOptimized && optimalPreviewSize; }
};

// Resident size of the process over physical memory.
namespace MemoryGate {
constexpr double limit = 0.3;
// From /proc/self/statm and the machine's memory; 0 when either cannot be read.
double liveResidentRatio();
}  // namespace MemoryGate

class IdlePreviewPrefetch {
public:
    static constexpr int batchSize = 3;
    static constexpr double batchPause = 1.0;
    static constexpr double gateRetry = 10.0;
    // The thumbnail copy of a decoded preview: thumbnails are kept small, never at preview size.
    static constexpr int thumbnailCopyMaxPixel = 400;

    IdlePreviewPrefetch(PhotoStore& store, PreviewCachePort previews,
                        ThumbnailProducer thumbnails = ThumbnailProducer::shared(),
                        std::function<double()> residentRatio = MemoryGate::liveResidentRatio);
    ~IdlePreviewPrefetch();
    IdlePreviewPrefetch(const IdlePreviewPrefetch&) = delete;
    IdlePreviewPrefetch& operator=(const IdlePreviewPrefetch&) = delete;

    // Main thread. Raises the store's prefetch generation (stopping the previous chain and queued
    // prewarm work) and submits the first batch or schedules its retry.
    void startIdlePreviewPrefetch();
    // Waits for a running batch (tests).
    void waitForIdle();

private:
    struct Chain;
    void prefetchBatch(const std::shared_ptr<Chain>& chain, int start);

    QPointer<PhotoStore> store_;
    PreviewCachePort previews_;
    ThumbnailProducer thumbnails_;
    std::function<double()> residentRatio_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
