#include "preview-pipeline/HiResImageCache.h"

#include "model/MemoryGuardService.h"
#include "model/SystemSpec.h"
#include "thumbnails/HWJPEGDecoder.h"

#include <algorithm>

HiResImageCache& HiResImageCache::shared() {
    static HiResImageCache* instance = [] {
        auto* cache = new HiResImageCache(defaultMaxEntries, defaultMaxBytes(SystemSpec::shared().physicalMemoryBytes));
        auto& guard = MemoryGuardService::shared();
        for (const auto level : {MemoryGuardService::Level::warning, MemoryGuardService::Level::emergency})
            guard.registerReleaseHandler(level, MemoryCaches::hiResCache, [cache] {
                cache->removeAll();
                HWJPEGDecoder::releaseSparePixels();
            });
        return cache;
    }();
    return *instance;
}

namespace {
qint64 bytesOf(const QImage& image) { return qint64(image.bytesPerLine()) * image.height(); }
}  // namespace

HiResImageCache::HiResImageCache(int maxEntries, qint64 maxBytes)
    : maxEntries_(std::max(1, maxEntries)), maxBytes_(std::max<qint64>(0, maxBytes)) {}

qint64 HiResImageCache::defaultMaxBytes(quint64 physicalMemoryBytes) {
    return std::clamp<qint64>(qint64(physicalMemoryBytes / 16), 256LL << 20, 1LL << 30);
}

bool HiResImageCache::contains(const QString& url) const {
    std::lock_guard g(lock_);
    return images_.contains(url);
}

QImage HiResImageCache::get(const QString& url) const {
    std::lock_guard g(lock_);
    return images_.value(url);
}

void HiResImageCache::insert(const QString& url, const QImage& image) {
    if (image.isNull()) return;
    std::lock_guard g(lock_);
    order_.removeAll(url);
    bytes_ -= bytesOf(images_.value(url));
    images_.insert(url, image);
    bytes_ += bytesOf(image);
    order_.append(url);
    while (order_.size() > maxEntries_ || (maxBytes_ > 0 && bytes_ > maxBytes_ && order_.size() > 1))
        bytes_ -= bytesOf(images_.take(order_.takeFirst()));
}

void HiResImageCache::remove(const QString& url) {
    std::lock_guard g(lock_);
    bytes_ -= bytesOf(images_.take(url));
    order_.removeAll(url);
}

void HiResImageCache::removeAll() {
    std::lock_guard g(lock_);
    images_.clear();
    order_.clear();
    bytes_ = 0;
}

ImageDimensionCache& ImageDimensionCache::shared() {
    static ImageDimensionCache instance;
    return instance;
}

std::optional<ImageDimensionCache::Dimensions> ImageDimensionCache::get(const QString& url) const {
    std::lock_guard g(lock_);
    const auto it = map_.constFind(url);
    if (it == map_.constEnd()) return std::nullopt;
    return *it;
}

void ImageDimensionCache::set(const QString& url, Dimensions dims) {
    std::lock_guard g(lock_);
    map_.insert(url, dims);
}

void ImageDimensionCache::remove(const QString& url) {
    std::lock_guard g(lock_);
    map_.remove(url);
}
