#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "thumbnails/ThumbnailCache.h"

#include <QStringList>

#include <limits>

namespace {

QImage imageThumbnailCache(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::gray);
    return img;
}

struct ThumbnailCacheMaxGB {
    explicit ThumbnailCacheMaxGB(std::optional<double> v) {
        if (v) UserDefaults::standard().setDouble("thumbnailCacheMaxGB", *v);
        else UserDefaults::standard().removeObject("thumbnailCacheMaxGB");
    }
    ~ThumbnailCacheMaxGB() { UserDefaults::standard().removeObject("thumbnailCacheMaxGB"); }
};

}  // namespace

TEST(ThumbnailCache, LimitsFromSettingOrTier) {
    using L = ThumbnailCache::Limits;
    struct Case {
        double gb;
        PerformanceTier tier;
        L expected;
    };
    // The setting (the disk cache's gigabytes) lowers the machine's memory budget, never raises it:
    // the 3 GB that first-launch tuning writes on a large machine keep the tier's budget.
    const Case cases[] = {
        {0, PerformanceTier::low, {67108864, 2000}},
        {-3, PerformanceTier::standard, {100663296, 5000}},
        {0, PerformanceTier::high, {188743680, 10000}},
        {0, PerformanceTier::extreme, {335544320, 20000}},
        {3.0, PerformanceTier::high, {188743680, 10000}},
        {1.5, PerformanceTier::low, {67108864, 2000}},
        {0.25, PerformanceTier::extreme, {268435456LL, 2000}},
        {0.05, PerformanceTier::high, {53687091LL, 2000}},
        {0.5, PerformanceTier::extreme, {335544320, 5000}},
        // Past the 64-bit range nothing overflows.
        {1e12, PerformanceTier::low, {67108864, 2000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThumbnailCache::limitsFor(c.gb, c.tier), c.expected) << c.gb;
    }
}

TEST(ThumbnailCache, SettingsChangeAppliesAtOnce) {
    ThumbnailCacheMaxGB missing(std::nullopt);
    ThumbnailCache cache(true);
    const auto tierLimits = ThumbnailCache::limitsFor(0, SystemSpec::shared().autoTier);
    EXPECT_EQ(cache.totalCostLimitForTesting(), tierLimits.totalCost);
    UserDefaults::standard().setDouble("thumbnailCacheMaxGB", 0.05);
    NotificationCenter::defaultCenter().post("SettingsChanged");
    EXPECT_EQ(cache.totalCostLimitForTesting(), 53687091LL);
    EXPECT_EQ(cache.countLimit(), 2000);
    EXPECT_EQ(cache.baseCountLimit(), 2000);
}

// A setting below every tier's budget gives limits that do not depend on the machine.
TEST(ThumbnailCache, MemoryPressureLowersAndRecovers) {
    ThumbnailCacheMaxGB gb(0.25);
    ManualClock clock;
    ScopedClock scoped(clock);
    ThumbnailCache cache;
    ASSERT_EQ(cache.countLimit(), 2000);

    cache.handleMemoryPressure(false);
    EXPECT_EQ(cache.countLimit(), 1000);
    clock.advanceForTesting(7.9);
    EXPECT_EQ(cache.countLimit(), 1000);
    clock.advanceForTesting(0.2);
    EXPECT_EQ(cache.countLimit(), 2000);

    cache.handleMemoryPressure(true);
    EXPECT_EQ(cache.countLimit(), 500);
    cache.handleMemoryPressure(true);  // compounds
    EXPECT_EQ(cache.countLimit(), 200);
    cache.handleMemoryPressure(false);  // postpones the recovery
    EXPECT_EQ(cache.countLimit(), 200);
    clock.advanceForTesting(5.5);
    EXPECT_EQ(cache.countLimit(), 200);
    clock.advanceForTesting(3.0);
    EXPECT_EQ(cache.countLimit(), 2000);
    EXPECT_FALSE(cache.recoveryPending());
}

TEST(ThumbnailCache, PressureNeverRaisesTheLimit) {
    ThumbnailCacheMaxGB gb(0.25);
    ManualClock clock;
    ScopedClock scoped(clock);
    ThumbnailCache cache;
    for (int i = 0; i < 4; ++i) cache.handleMemoryPressure(true);  // 500, 200, 200, 200
    EXPECT_EQ(cache.countLimit(), 200);
    cache.handleMemoryPressure(false);  // the warning floor (500) is above 200: stays
    EXPECT_EQ(cache.countLimit(), 200);
    cache.handleMemoryPressure(true);
    EXPECT_EQ(cache.countLimit(), 200);
    clock.advanceForTesting(10);
    EXPECT_EQ(cache.countLimit(), 2000);
}

TEST(ThumbnailCache, SetPostsOncePerCallAndReplaces) {
    ThumbnailCacheMaxGB gb(std::nullopt);
    ThumbnailCache cache;
    QStringList posted;
    auto& nc = NotificationCenter::defaultCenter();
    const auto token = nc.addObserver(ThumbnailCache::insertedNotification, Delivery::Direct,
                                      [&](const Notification& n) { posted << n.object.toString(); });
    cache.setForTesting("/p/a.jpg", imageThumbnailCache(10, 10));
    cache.setForTesting("/p/a.jpg", imageThumbnailCache(20, 10));
    nc.removeObserver(token);
    EXPECT_EQ(posted, QStringList({"/p/a.jpg", "/p/a.jpg"}));
    EXPECT_EQ(cache.countForTesting(), 1);
    EXPECT_EQ(cache.get("/p/a.jpg").width(), 20);
    EXPECT_EQ(cache.totalCostForTesting(), 20 * 4 * 10);
    EXPECT_TRUE(cache.get("/p/b.jpg").isNull());
    cache.remove("/p/a.jpg");
    EXPECT_EQ(cache.countForTesting(), 0);
    EXPECT_EQ(cache.totalCostForTesting(), 0);
    EXPECT_EQ(ThumbnailCache::costOf(QImage()), 1);
}

TEST(ThumbnailCache, EvictsLeastRecentlyUsedByCountAndCost) {
    ThumbnailCacheMaxGB gb(std::nullopt);
    ManualClock clock;
    ScopedClock scoped(clock);
    ThumbnailCache cache;
    const int limit = cache.countLimit();
    for (int i = 0; i < limit; ++i) cache.setForTesting(QString("/c/%1").arg(i), imageThumbnailCache(1, 1));
    cache.get("/c/0");  // touched: survives the next insert
    cache.setForTesting("/c/new", imageThumbnailCache(1, 1));
    EXPECT_EQ(cache.countForTesting(), limit);
    EXPECT_TRUE(cache.contains("/c/0"));
    EXPECT_FALSE(cache.contains("/c/1"));

    cache.handleMemoryPressure(true);
    EXPECT_EQ(cache.countForTesting(), cache.countLimit());

    cache.removeAll();
    EXPECT_EQ(cache.countForTesting(), 0);
    // A byte budget overrun evicts the oldest entries.
    const qint64 budget = cache.totalCostLimitForTesting();
    const int side = ThumbnailCache::maxThumbnailSide;
    const qint64 each = qint64(side) * side * 4;
    const int fits = int(budget / each);
    for (int i = 0; i <= fits; ++i) cache.setForTesting(QString("/big/%1").arg(i), imageThumbnailCache(side, side));
    EXPECT_LE(cache.totalCostForTesting(), budget);
    EXPECT_FALSE(cache.contains("/big/0"));
    EXPECT_TRUE(cache.contains(QString("/big/%1").arg(fits)));
}

// A picture made from a photo that changed (or was turned) while it was being made never lands
// after the photo's entry was dropped; pictures of other photos, or made afterwards, do.
TEST(ThumbnailCache, APictureMadeBeforeItsPhotoChangedIsRefused) {
    ThumbnailCacheMaxGB gb(std::nullopt);
    ThumbnailCache cache;
    const ThumbnailCache::Mark before = cache.mark();
    cache.remove("/p/turned.jpg");
    EXPECT_FALSE(cache.set("/p/turned.jpg", imageThumbnailCache(10, 10), before));
    EXPECT_FALSE(cache.contains("/p/turned.jpg"));
    EXPECT_TRUE(cache.set("/p/other.jpg", imageThumbnailCache(10, 10), before));
    EXPECT_TRUE(cache.set("/p/turned.jpg", imageThumbnailCache(10, 10), cache.mark()));
    EXPECT_TRUE(cache.contains("/p/turned.jpg"));
    // Past the removals it keeps by name, every older mark counts as stale.
    const ThumbnailCache::Mark old = cache.mark();
    for (int i = 0; i < 5000; ++i) cache.remove(QString("/p/gone%1.jpg").arg(i));
    EXPECT_FALSE(cache.set("/p/untouched.jpg", imageThumbnailCache(10, 10), old));
    EXPECT_TRUE(cache.set("/p/untouched.jpg", imageThumbnailCache(10, 10), cache.mark()));

    // A better picture put in its place refuses those made before it, and only of its own photo;
    // it is itself refused after a change, as any picture is.
    const ThumbnailCache::Mark earlier = cache.mark();
    EXPECT_TRUE(cache.supersede("/p/checked.jpg", imageThumbnailCache(12, 12), earlier));
    EXPECT_FALSE(cache.set("/p/checked.jpg", imageThumbnailCache(10, 10), earlier));
    EXPECT_EQ(cache.get("/p/checked.jpg").width(), 12);
    EXPECT_TRUE(cache.set("/p/neighbour.jpg", imageThumbnailCache(10, 10), earlier));
    cache.remove("/p/checked.jpg");
    EXPECT_FALSE(cache.supersede("/p/checked.jpg", imageThumbnailCache(12, 12), earlier));

    // Everything dropped at once (the memory guard's release, a cache clear, an eject) counts as a
    // removal of every photo: nothing left in memory tells a later look that the photo changed.
    const ThumbnailCache::Mark beforeRelease = cache.mark();
    cache.removeAll();
    EXPECT_FALSE(cache.set("/p/never-removed.jpg", imageThumbnailCache(10, 10), beforeRelease));
    EXPECT_TRUE(cache.set("/p/never-removed.jpg", imageThumbnailCache(10, 10), cache.mark()));
}
