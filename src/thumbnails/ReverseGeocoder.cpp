#include "thumbnails/ReverseGeocoder.h"

#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QStringList>

ReverseGeocoder::ReverseGeocoder(PhotoStore& store, PlaceNameProvider* provider)
    : store_(&store), provider_(provider) {}

QString ReverseGeocoder::coordinateKey(double latitude, double longitude) {
    return QString::asprintf("%.4f,%.4f", latitude, longitude);
}

QString ReverseGeocoder::placeName(const Placemark& placemark) {
    QStringList parts;
    for (const auto& part : {placemark.locality, placemark.subLocality, placemark.thoroughfare})
        if (part) parts.append(*part);
    const QString joined = parts.join(QLatin1Char(' '));
    if (!joined.isEmpty()) return joined;
    return placemark.country.value_or(QStringLiteral("Unknown"));
}

void ReverseGeocoder::insertCached(QHash<QString, QString>& cache, const QString& key, const QString& name) {
    if (cache.size() > maxCacheEntries) cache.clear();
    cache.insert(key, name);
}

void ReverseGeocoder::writePlaceName(PhotoStore& store, const QUuid& id, const QString& name) {
    const std::optional<int> position = store.idx(id);
    if (!position || !store.photos->at(*position).exifData) return;
    store.updatePhoto(id, [&](PhotoItem& item) { item.exifData.mutate().placeName = name; });
}

void ReverseGeocoder::reverseGeocodeIfNeeded(const QUuid& id) {
    PhotoStore* store = store_.data();
    if (!store) return;
    const std::optional<int> position = store->idx(id);
    if (!position) return;
    const PhotoItem& item = store->photos->at(*position);
    if (!item.exifData || !item.exifData->latitude || !item.exifData->longitude || item.exifData->placeName)
        return;
    const double latitude = *item.exifData->latitude;
    const double longitude = *item.exifData->longitude;
    const QString key = coordinateKey(latitude, longitude);
    const auto cached = store->geocodeCache.constFind(key);
    if (cached != store->geocodeCache.constEnd()) {
        writePlaceName(*store, id, cached.value());
        return;
    }
    if (!provider_) return;
    QPointer<PhotoStore> weak(store);
    provider_->reverseGeocode(latitude, longitude, [weak, key, id](const QList<Placemark>& placemarks) {
        if (placemarks.isEmpty()) return;
        const QString name = placeName(placemarks.first());
        MainQueue::async([weak, key, id, name] {
            if (!weak) return;
            insertCached(weak->geocodeCache, key, name);
            writePlaceName(*weak, id, name);
        });
    });
}
