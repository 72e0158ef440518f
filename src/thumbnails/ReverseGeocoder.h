#pragma once

// Place names for photos with a GPS position. This platform has no geocoding service and the
// application makes no network lookups, so the lookup sits behind PlaceNameProvider and no provider
// is installed: names stay empty rather than being made up. The cache rules hold for any provider.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class PhotoStore;

struct Placemark {
    std::optional<QString> locality{};
    std::optional<QString> subLocality{};
    std::optional<QString> thoroughfare{};
    std::optional<QString> country{};
};

class PlaceNameProvider {
public:
    virtual ~PlaceNameProvider() = default;
    // Answers once, on any thread, with the placemarks found (empty when none or on failure).
    virtual void reverseGeocode(double latitude, double longitude,
                                std::function<void(const QList<Placemark>&)> completion) = 0;
};

class ReverseGeocoder {
public:
    static constexpr int maxCacheEntries = 500;

    // `provider` may be null (the default here): then only names already cached are used.
    explicit ReverseGeocoder(PhotoStore& store, PlaceNameProvider* provider = nullptr);

    // Main thread; a name found later is written into the photo's EXIF record on the main thread.
    void reverseGeocodeIfNeeded(const QUuid& id);

    // "%.4f,%.4f", latitude first.
    static QString coordinateKey(double latitude, double longitude);
    // Locality, sub-locality and thoroughfare joined by one space; else the country; else "Unknown".
    static QString placeName(const Placemark& placemark);
    // Empties the cache when it holds more than maxCacheEntries, then stores the name.
    static void insertCached(QHash<QString, QString>& cache, const QString& key, const QString& name);

private:
    static void writePlaceName(PhotoStore& store, const QUuid& id, const QString& name);

    QPointer<PhotoStore> store_;
    PlaceNameProvider* provider_;
};
