#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <cmath>

void PhotoStore::notePreviewLoaded(const QString& path) {
    noteCacheProgress(path, true);
}

void PhotoStore::noteThumbCacheInserted(const QString& path) {
    noteCacheProgress(path, false);
}

void PhotoStore::noteCacheProgress(const QString& path, bool preview) {
    qsizetype size = 0;
    {
        std::lock_guard lock(_cacheProgressLock);
        // The open folder is mirrored under this lock, so any thread may ask.
        if (!progressFolder_) return;
        // Whole path components: "/x/shoot2/a.jpg" is not inside "/x/shoot".
        if (!TextCompare::isInsideFolder(path, *progressFolder_)) return;
        QSet<QString>& urls = preview ? _previewLoadedURLs : _thumbCacheInsertedURLs;
        const qsizetype before = urls.size();
        urls.insert(path);
        if (urls.size() == before) return;
        size = urls.size();
    }
    MainQueue::async(this, [this, size, preview] {
        if (preview)
            previewsLoaded = int(size);
        else
            thumbCacheCount = int(size);
    });
}

void PhotoStore::resetCacheProgress() {
    thumbsLoaded = 0;
    thumbsTotal = 0;
    previewsLoaded = 0;
    thumbCacheCount = 0;
    std::lock_guard lock(_cacheProgressLock);
    _previewLoadedURLs.clear();
    _thumbCacheInsertedURLs.clear();
}

bool PhotoStore::isPreloadingThumbs() const {
    return thumbsLoaded < thumbsTotal && thumbsTotal > 0;
}

bool PhotoStore::isConverting() const {
    return conversionDone < conversionTotal && conversionTotal > 0 && !conversionCancelled;
}

namespace {

QString remainingText(double remaining, const QString& suffix) {
    if (remaining < 60) return QString::number(qint64(remaining)) + QStringLiteral("초") + suffix;
    const qint64 minutes = qint64(remaining / 60);
    const qint64 seconds = qint64(std::fmod(remaining, 60.0));
    return QString::number(minutes) + QStringLiteral("분 ") + QString::number(seconds) + QStringLiteral("초") + suffix;
}

}  // namespace

QString PhotoStore::thumbsETA() const {
    const int loaded = thumbsLoaded;
    const int total = thumbsTotal;
    if (loaded < 1 || loaded >= total) return {};
    const double elapsed = absoluteTime() - thumbsStartTime;
    if (!(elapsed > 1)) return {};
    const double rate = loaded / elapsed;
    if (!(rate > 0.1)) return {};
    const double remaining = (total - loaded) / rate;
    if (!(remaining < 36000)) return {};
    return remainingText(remaining, QString());
}

QString PhotoStore::conversionETA() const {
    const int done = conversionDone;
    const int total = conversionTotal;
    if (done < 1 || done >= total) return {};
    const double rate = done / (absoluteTime() - conversionStartTime);
    const double remaining = (total - done) / rate;
    if (!std::isfinite(remaining) || remaining < 0) return {};
    return remainingText(remaining, QStringLiteral(" 남음"));
}
