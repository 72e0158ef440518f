#include "store/PhotoStore.h"

#include <cmath>

void PhotoStore::resetCacheProgress() {
    thumbsLoaded = 0;
    thumbsTotal = 0;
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
