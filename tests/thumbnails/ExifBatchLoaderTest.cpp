#include "thumbnails/ExifBatchLoader.h"
#include "thumbnails/ReverseGeocoder.h"

#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QTest>

#include <mutex>
#include <thread>

namespace {

QList<PhotoItem> photos(int n) {
    QList<PhotoItem> list;
    for (int i = 0; i < n; ++i) list.append(photo(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))));
    return list;
}

ExifData record(const QString& camera) {
    ExifData e;
    e.cameraModel = camera;
    return e;
}

// Answers the given placemarks from another thread, counting the lookups.
class FakeProvider : public PlaceNameProvider {
public:
    QList<Placemark> answer;
    int lookups = 0;
    void reverseGeocode(double, double, std::function<void(const QList<Placemark>&)> completion) override {
        ++lookups;
        std::thread([completion, a = answer] { completion(a); }).join();
    }
};

}  // namespace

TEST(ExifBatchLoader, ReadsTheFirstEntriesWithoutRecordsInListOrder) {
    QList<PhotoItem> list = {parentEntry(), folder(QStringLiteral("sub"))};
    list += photos(12);
    list[3].exifData = record(QStringLiteral("known"));
    const QList<PhotoItem> chosen = ExifBatchLoader::entriesToRead(list, 50);
    ASSERT_EQ(chosen.size(), 11);
    EXPECT_EQ(chosen.first().jpgURL, list[2].jpgURL);
    EXPECT_EQ(chosen[1].jpgURL, list[4].jpgURL);
    EXPECT_EQ(ExifBatchLoader::entriesToRead(list, 3).size(), 3);
}

TEST(ExifBatchLoader, AppliesRecordsAndDropsThoseOfRemovedEntries) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.photos = photos(4);
    const QUuid removed = store.photos->at(1).id;
    std::mutex lock;
    QStringList read;
    ExifBatchLoader loader(store, [&](const QString& path) -> std::optional<ExifData> {
        std::lock_guard<std::mutex> g(lock);
        read.append(path);
        if (path.endsWith(QLatin1String("0003.JPG"))) return std::nullopt;  // unreadable
        return record(path.section(QLatin1Char('/'), -1));
    });
    loader.batchLoadExif(50);
    // The entry leaves the list before its record arrives.
    QList<PhotoItem> shorter = store.photos;
    shorter.removeAt(1);
    store.photos = shorter;
    loader.waitForIdle();
    const int versionBefore = store.photosVersion;
    StoreFixture::drain();

    EXPECT_EQ(read.size(), 4);
    ASSERT_TRUE(store.photos->at(0).exifData);
    EXPECT_EQ(store.photos->at(0).exifData->cameraModel, QStringLiteral("IMG_0000.JPG"));
    ASSERT_TRUE(store.photos->at(1).exifData);
    EXPECT_EQ(store.photos->at(1).exifData->cameraModel, QStringLiteral("IMG_0002.JPG"));
    EXPECT_FALSE(store.photos->at(2).exifData);
    EXPECT_FALSE(store.idx(removed));  // its record did not bring it back
    EXPECT_GT(store.photosVersion.get(), versionBefore);  // the filter cache was rebuilt after the batch
}

TEST(ReverseGeocoder, KeyNameAndCacheRules) {
    EXPECT_EQ(ReverseGeocoder::coordinateKey(37.56651, 126.97797), QStringLiteral("37.5665,126.9780"));
    EXPECT_EQ(ReverseGeocoder::coordinateKey(-33.8568, 151.21530), QStringLiteral("-33.8568,151.2153"));

    Placemark p;
    p.locality = QStringLiteral("서울");
    p.thoroughfare = QStringLiteral("세종대로");
    EXPECT_EQ(ReverseGeocoder::placeName(p), QStringLiteral("서울 세종대로"));
    p.subLocality = QStringLiteral("중구");
    EXPECT_EQ(ReverseGeocoder::placeName(p), QStringLiteral("서울 중구 세종대로"));
    EXPECT_EQ(ReverseGeocoder::placeName(Placemark{.country = QStringLiteral("대한민국")}), QStringLiteral("대한민국"));
    EXPECT_EQ(ReverseGeocoder::placeName(Placemark{}), QStringLiteral("Unknown"));

    QHash<QString, QString> cache;
    for (int i = 0; i < 501; ++i) cache.insert(QString::number(i), QStringLiteral("x"));
    ReverseGeocoder::insertCached(cache, QStringLiteral("new"), QStringLiteral("name"));
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.value(QStringLiteral("new")), QStringLiteral("name"));
    for (int i = 0; i < 499; ++i) cache.insert(QString::number(i), QStringLiteral("x"));
    ReverseGeocoder::insertCached(cache, QStringLiteral("500th"), QStringLiteral("y"));
    EXPECT_EQ(cache.size(), 501);
}

TEST(ReverseGeocoder, LooksUpOnlyWhatIsNeededAndCachesByCoordinate) {
    StoreFixture f;
    PhotoStore& store = f.make();
    QList<PhotoItem> list = photos(4);
    ExifData gps;
    gps.latitude = 37.56651;
    gps.longitude = 126.97797;
    list[0].exifData = gps;
    list[1].exifData = gps;
    list[1].exifData.mutate().latitude = 37.56649;  // same key to four decimals
    ExifData named = gps;
    named.placeName = QStringLiteral("이미 있음");
    list[2].exifData = named;
    ExifData half;
    half.latitude = 1.0;
    list[3].exifData = half;
    store.photos = list;

    // No provider on this platform: nothing is looked up and names stay empty.
    ReverseGeocoder none(store);
    none.reverseGeocodeIfNeeded(list[0].id);
    StoreFixture::drain();
    EXPECT_FALSE(store.photos->at(*store.idx(list[0].id)).exifData->placeName);

    FakeProvider provider;
    provider.answer = {Placemark{.locality = QStringLiteral("서울")}};
    ReverseGeocoder geocoder(store, &provider);
    geocoder.reverseGeocodeIfNeeded(list[0].id);
    StoreFixture::drain();
    EXPECT_EQ(store.photos->at(*store.idx(list[0].id)).exifData->placeName, QStringLiteral("서울"));
    geocoder.reverseGeocodeIfNeeded(list[1].id);  // from the cache
    geocoder.reverseGeocodeIfNeeded(list[2].id);  // already named
    geocoder.reverseGeocodeIfNeeded(list[3].id);  // no longitude
    geocoder.reverseGeocodeIfNeeded(QUuid::createUuid());
    StoreFixture::drain();
    EXPECT_EQ(provider.lookups, 1);
    EXPECT_EQ(store.photos->at(*store.idx(list[1].id)).exifData->placeName, QStringLiteral("서울"));

    // An empty answer stores nothing, so the next settled focus asks again.
    provider.answer.clear();
    store.geocodeCache.clear();
    store.updatePhoto(list[0].id, [](PhotoItem& p) { p.exifData.mutate().placeName.reset(); });
    geocoder.reverseGeocodeIfNeeded(list[0].id);
    StoreFixture::drain();
    EXPECT_TRUE(store.geocodeCache.isEmpty());
    EXPECT_FALSE(store.photos->at(*store.idx(list[0].id)).exifData->placeName);
}
