#include "viewer-tools/PhotoMapView.h"

#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kNoGpsMessage = QStringLiteral("GPS 정보가 있는 사진이 없습니다");

using MapLogic::Pin;

PhotoItem located(const QString& name, std::optional<double> lat, std::optional<double> lon) {
    PhotoItem p{.jpgURL = QStringLiteral("/trip/") + name};
    ExifData e;
    e.latitude = lat;
    e.longitude = lon;
    p.exifData = e;
    return p;
}

TEST(MapLogic, PlacedPhotosAndHeader) {
    const QList<PhotoItem> list{located("A.JPG", 37.5, 127.0), located("B.JPG", 10, std::nullopt),
                                located("ZERO.JPG", 0, 0), PhotoItem{.jpgURL = "/trip/C.JPG"}};
    const auto pins = MapLogic::pins(list);
    ASSERT_EQ(pins.size(), 2);
    EXPECT_EQ(pins[0].title, QStringLiteral("A"));
    EXPECT_EQ(pins[1].title, QStringLiteral("ZERO"));
    EXPECT_EQ(MapLogic::countsText(2, 4), QStringLiteral("GPS 사진: 2장 / 전체: 4장"));
}

TEST(MapLogic, FitSpansThePinsAsPlainNumbers) {
    const auto pin = [](double lat, double lon) { return Pin{QUuid::createUuid(), lat, lon, {}}; };
    const struct {
        const char* name;
        QList<Pin> pins;
        MapLogic::Region expected;
    } cases[] = {
        {"one photo", {pin(37.5, 127)}, {37.5, 127, 0.01, 0.01}},
        {"shared position", {pin(1, 2), pin(1, 2)}, {1, 2, 0.01, 0.01}},
        {"plain span", {pin(30, 120), pin(40, 140)}, {35, 130, 13, 26}},
        {"across 180°: the whole world between", {pin(-17, 178), pin(-18, -179)}, {-17.5, -0.5, 1.3, 464.1}},
        {"at 179 and -179", {pin(0, 179), pin(0, -179)}, {0, 0, 0.01, 465.4}},
        {"wide but not across", {pin(0, -100), pin(0, 60)}, {0, -20, 0.01, 208}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = MapLogic::fitRegion(c.pins);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->centerLatitude, c.expected.centerLatitude, 1e-9);
        EXPECT_NEAR(r->centerLongitude, c.expected.centerLongitude, 1e-9);
        EXPECT_NEAR(r->spanLatitude, c.expected.spanLatitude, 1e-9);
        EXPECT_NEAR(r->spanLongitude, c.expected.spanLongitude, 1e-9);
    }
    EXPECT_FALSE(MapLogic::fitRegion({}));
    EXPECT_DOUBLE_EQ(MapLogic::nearestLongitude(-179, 179.5), 181);
    EXPECT_DOUBLE_EQ(MapLogic::nearestLongitude(10, 0), 10);
}

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("d.json")));
        StoreServices services;
        services.defaults = defaults.get();
        store = std::make_unique<PhotoStore>(services);
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PhotoStore> store;
};

// A click on a pin selects its photo alone and leaves the map open; every update (the click's new
// selection, a list change) places the pins again and brings the map back to the region fitted
// when it came on screen, whatever the user's zoom.
TEST_F(MapViewTest, PinClickSelectsAndUpdatesReturnToTheFittedRegion) {
    QList<PhotoItem> list{located("A.JPG", 37.5665, 126.978), located("B.JPG", 35.1796, 129.0756),
                          PhotoItem{.jpgURL = "/trip/C.JPG"}};
    store->photos = list;
    PhotoMapView view(*store);
    view.resize(900, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(Shown::texts(&view, QStringLiteral("counts")), QStringList{QStringLiteral("GPS 사진: 2장 / 전체: 3장")});
    EXPECT_FALSE(Shown::texts(&view).contains(kNoGpsMessage));
    EXPECT_EQ(Shown::texts(&view, QStringLiteral("mapNote")),
              QStringList{view.canvas()->hasBackground() ? QStringLiteral("오프라인 지도 — 세계 배경만 (도로·지명 없음)")
                                                         : QStringLiteral("지도 배경 없음")});
    EXPECT_NEAR(view.region().centerLatitude, (37.5665 + 35.1796) / 2, 1e-9);
    const MapLogic::Region fitted = view.canvas()->visibleRegion();
    const auto expectFitted = [&] {
        const MapLogic::Region now = view.canvas()->visibleRegion();
        EXPECT_NEAR(now.centerLatitude, fitted.centerLatitude, 1e-6);
        EXPECT_NEAR(now.centerLongitude, fitted.centerLongitude, 1e-6);
        EXPECT_NEAR(now.spanLongitude, fitted.spanLongitude, 1e-6);
    };

    view.canvas()->scale(2, 2);
    const auto at = view.canvas()->pinPositionForTesting(list[1].id);
    ASSERT_TRUE(at);
    QTest::mouseClick(view.canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, *at);
    EXPECT_EQ(store->selectedPhotoID(), list[1].id);
    EXPECT_EQ(store->selectedPhotoIDs(), QSet<QUuid>{list[1].id});
    EXPECT_TRUE(view.isVisible());
    expectFitted();

    // The user zooms; then the list changes: the map returns, the moved pin follows its photo, and
    // the region is not fitted again to the pins left.
    view.canvas()->scale(2, 2);
    store->photos.mutate([&](QList<PhotoItem>& l) {
        ExifData e = *l[1].exifData;
        e.latitude = 35.2;
        l[1].exifData = e;
        l.removeAt(0);
    });
    expectFitted();
    const auto shown = view.canvas()->shownPinsForTesting();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].id, list[1].id);
    EXPECT_DOUBLE_EQ(shown[0].latitude, 35.2);
    EXPECT_EQ(Shown::texts(&view, QStringLiteral("counts")), QStringList{QStringLiteral("GPS 사진: 1장 / 전체: 2장")});
}

TEST_F(MapViewTest, NoPlacedPhotoShowsTheMessage) {
    store->photos = QList<PhotoItem>{located("A.JPG", 10, std::nullopt), PhotoItem{.jpgURL = "/trip/B.JPG"}};
    PhotoMapView view(*store, nullptr, dir.filePath("missing.jpg"));
    view.show();
    EXPECT_TRUE(Shown::texts(&view).contains(kNoGpsMessage));
    EXPECT_EQ(Shown::texts(&view, QStringLiteral("counts")), QStringList{QStringLiteral("GPS 사진: 0장 / 전체: 2장")});
    // The note lies on the hidden map page.
    EXPECT_EQ(Shown::texts(&view, QStringLiteral("mapNote")), QStringList{});
}

}  // namespace
