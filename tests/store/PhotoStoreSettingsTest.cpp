#include "StoreFixture.h"

#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPalette>

#include <thread>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    UserDefaults& d() { return *f.defaults; }
    StoreFixture f;
};

}  // namespace

TEST_F(SettingsTest, FreshStoreHoldsItsInitialValues) {
    PhotoStore& s = f.make();
    EXPECT_EQ(s.thumbnailSize.get(), 100);
    EXPECT_FALSE(s.aggressiveCache.get());
    EXPECT_FALSE(s.fastCullingMode.get());
    EXPECT_TRUE(s.showFileTypeBadge.get());
    EXPECT_TRUE(s.showFolderPreview.get());
    EXPECT_TRUE(s.showFileExtension.get());
    EXPECT_TRUE(s.isDarkMode.get());
    EXPECT_EQ(s.previewBgMode.get(), QStringLiteral("default"));
    EXPECT_EQ(s.previewBgCustomHex.get(), QStringLiteral("#333333"));
    EXPECT_EQ(s.sortMode.get(), SortMode::dateDesc);
    EXPECT_EQ(s.layoutMode.get(), LayoutMode::gridPreview);
    EXPECT_TRUE(s.showFolderBrowser.get());
    EXPECT_TRUE(s.isFolderWatchingEnabled.get());
    EXPECT_TRUE(s.showClientPenOverlay.get());
    EXPECT_EQ(s.slideshowInterval.get(), 3.0);
    EXPECT_EQ(s.folderHistoryIndex.get(), -1);
    EXPECT_EQ(s.actualColumnsPerRow.get(), 4);
    EXPECT_FALSE(s.startupMode->has_value());
    EXPECT_EQ(s.performanceProfile.get(), PerformanceProfile::standard);
    EXPECT_EQ(s.analysisOptions.get(), AnalysisOptions{});
    EXPECT_TRUE(s.analysisOptions->checkBlur && !s.analysisOptions->checkExposure);
    EXPECT_EQ(s.smartSelectConfig->burstTimeThreshold, 2.0);
    EXPECT_EQ(s.hSplitRatio.get(), 0.35);
    EXPECT_EQ(s.vSplitRatio.get(), 0.7);
}

TEST_F(SettingsTest, StoredValuesAndMistypedSwitches) {
    d().setDouble("savedThumbnailSize", -5);
    d().setString("isDarkMode", "false");
    d().setBool("showFileExtension", false);
    d().setString("previewBgMode", "black");
    PhotoStore& s = f.make();
    EXPECT_EQ(s.thumbnailSize.get(), 100);
    EXPECT_TRUE(s.isDarkMode.get());
    EXPECT_FALSE(s.showFileExtension.get());
    EXPECT_EQ(s.previewBackgroundColor(), QColor(Qt::black));

    s.showFileTypeBadge = false;
    s.thumbnailSize = 180;
    EXPECT_EQ(d().object("showFileTypeBadge"), QVariant(false));
    EXPECT_EQ(d().doubleValue("savedThumbnailSize"), 180);
}

TEST_F(SettingsTest, FirstLaunchThenMigrationsRunOnce) {
    PhotoStore& s = f.make();
    EXPECT_EQ(d().string("previewMaxResolution"), QStringLiteral("original"));
    EXPECT_EQ(d().doubleValue("previewCacheSize"), 15);
    EXPECT_EQ(d().doubleValue("thumbnailCacheMaxGB"), 1.5);
    EXPECT_EQ(d().doubleValue("defaultThumbnailSize"), 100);
    EXPECT_TRUE(d().boolValue("hasOptimized_v6"));
    EXPECT_TRUE(d().boolValue("migratedTo_v8_6_2_defaults_rev2"));
    EXPECT_EQ(s.previewResolution.get(), 0);
    EXPECT_EQ(s.thumbnailSize.get(), 100);

    f.store.reset();
    d().setString("previewMaxResolution", "500");
    d().setDouble("previewCacheSize", 20);
    PhotoStore& again = f.make();
    EXPECT_EQ(d().string("previewMaxResolution"), QStringLiteral("500"));
    EXPECT_EQ(d().doubleValue("previewCacheSize"), 20);
    EXPECT_EQ(again.previewResolution.get(), 500);
}

TEST_F(SettingsTest, DefaultsMigrationReplacesOnlyOldValues) {
    struct Row {
        const char* resolution;
        double cacheSize;
        double cacheGB;
        const char* resolutionAfter;
        double cacheSizeAfter;
        double cacheGBAfter;
    };
    const Row rows[] = {
        {"2000", 40, 2.5, "2000", 40, 2.5},
        {"500", 25, 3, "1000", 50, 0},
        {"original", 0, 0.5, "1000", 50, 0},
    };
    for (const Row& row : rows) {
        StoreFixture g;
        g.defaults->setBool("hasOptimized_v6", true);
        g.defaults->setString("previewMaxResolution", row.resolution);
        g.defaults->setDouble("previewCacheSize", row.cacheSize);
        g.defaults->setDouble("thumbnailCacheMaxGB", row.cacheGB);
        g.make();
        EXPECT_EQ(g.defaults->string("previewMaxResolution"), QString::fromLatin1(row.resolutionAfter));
        EXPECT_EQ(g.defaults->doubleValue("previewCacheSize"), row.cacheSizeAfter);
        EXPECT_EQ(g.defaults->doubleValue("thumbnailCacheMaxGB"), row.cacheGBAfter);
    }
}

TEST_F(SettingsTest, DefaultThumbnailSizeReplacesTheSavedOneAtStartAndOnSettingsChanges) {
    d().setBool("hasOptimized_v6", true);
    d().setDouble("defaultThumbnailSize", 0);
    d().setDouble("savedThumbnailSize", 150);
    EXPECT_EQ(f.make().thumbnailSize.get(), 150);  // no default: the saved size

    d().setDouble("defaultThumbnailSize", 100);
    PhotoStore& s = f.make();
    EXPECT_EQ(s.thumbnailSize.get(), 100);
    s.thumbnailSize = 150;
    NotificationCenter::defaultCenter().post(QStringLiteral("SettingsChanged"));
    StoreFixture::drain();
    EXPECT_EQ(s.thumbnailSize.get(), 100);

    d().setDouble("defaultThumbnailSize", 120);
    d().setString("previewMaxResolution", "1500");
    const int resolutionBefore = s.previewResolution;
    std::thread poster([] { NotificationCenter::defaultCenter().post(QStringLiteral("SettingsChanged")); });
    poster.join();
    EXPECT_EQ(s.previewResolution.get(), resolutionBefore);  // handled on the main queue, not on the poster
    StoreFixture::drain();
    EXPECT_EQ(s.thumbnailSize.get(), 120);
    EXPECT_EQ(s.previewResolution.get(), 1500);
    d().setString("previewMaxResolution", "big");
    s.applySettingsFromDefaults();
    EXPECT_EQ(s.previewResolution.get(), 0);
}

TEST_F(SettingsTest, ProfileAtStartUp) {
    struct Row {
        const char* stored;  // nullptr: absent
        bool aggressive;
        bool fast;
        bool superCull;
        PerformanceProfile expected;
    };
    const Row rows[] = {
        {nullptr, true, true, false, PerformanceProfile::prewarm},
        {nullptr, false, false, true, PerformanceProfile::fastCull},
        {nullptr, false, false, false, PerformanceProfile::standard},
        {"FastCull", false, false, false, PerformanceProfile::standard},  // raw values are exact
        {"fastCull", false, false, false, PerformanceProfile::fastCull},
    };
    for (const Row& row : rows) {
        StoreFixture g;
        if (row.stored) g.defaults->setString("performanceProfile", row.stored);
        g.defaults->setBool("aggressiveCachePreload", row.aggressive);
        g.defaults->setBool("fastCullingMode", row.fast);
        g.defaults->setBool("superCullModeActive", row.superCull);
        PhotoStore& s = g.make();
        EXPECT_EQ(s.performanceProfile.get(), row.expected) << (row.stored ? row.stored : "-");
        EXPECT_EQ(s.fastCullingMode.get(), row.fast);  // not re-derived at start-up
    }
}

TEST_F(SettingsTest, ApplyingProfilesSetsTheSwitches) {
    int sweeps = 0;
    f.services.notifyCacheSweeperActivity = [&] { ++sweeps; };
    PhotoStore& s = f.make();
    s.performanceProfile = PerformanceProfile::standard;  // both switches already off
    EXPECT_EQ(sweeps, 0);
    EXPECT_FALSE(d().contains("fastCullingMode"));
    EXPECT_FALSE(d().boolValue("superCullModeActive"));
    EXPECT_TRUE(d().contains("autoInitialPreview"));

    s.performanceProfile = PerformanceProfile::fastCull;
    EXPECT_TRUE(s.fastCullingMode.get());
    EXPECT_FALSE(s.aggressiveCache.get());
    EXPECT_TRUE(d().boolValue("superCullModeActive"));
    EXPECT_EQ(d().string("performanceProfile"), QStringLiteral("fastCull"));
    EXPECT_EQ(sweeps, 1);
    s.performanceProfile = PerformanceProfile::prewarm;
    EXPECT_FALSE(s.fastCullingMode.get());
    EXPECT_TRUE(s.aggressiveCache.get());
    EXPECT_FALSE(d().boolValue("superCullModeActive"));
    EXPECT_FALSE(d().boolValue("autoInitialPreview"));
    EXPECT_EQ(sweeps, 3);
}

TEST_F(SettingsTest, SplitRatiosAndTheirDebounce) {
    d().setDouble("savedHSplitRatio", 0.05);  // refused: bounds are excluded
    d().setDouble("savedHSplitPosition", 100);
    d().setDouble("savedVSplitPosition", 100000);
    PhotoStore& s = f.make();
    EXPECT_EQ(s.hSplitRatio.get(), 0.15);
    EXPECT_EQ(s.vSplitRatio.get(), 0.9);
    EXPECT_FALSE(d().contains("savedHSplitRatio") && d().doubleValue("savedHSplitRatio") != 0.05);

    s.hSplitRatio = 0.4;
    f.clock.advanceForTesting(0.2);
    s.vSplitRatio = 0.6;  // one debounce for both, and neither ratio is lost
    f.clock.advanceForTesting(0.29);
    EXPECT_EQ(d().doubleValue("savedHSplitRatio"), 0.05);
    f.clock.advanceForTesting(0.01);
    EXPECT_EQ(d().doubleValue("savedHSplitRatio"), 0.4);
    EXPECT_EQ(d().doubleValue("savedVSplitRatio"), 0.6);
    s.hSplitRatio = 0.45;
    s.hSplitRatio = 0.5;
    f.clock.advanceForTesting(0.3);
    EXPECT_EQ(d().doubleValue("savedHSplitRatio"), 0.5);
}

TEST_F(SettingsTest, LayoutIsStoredOnlyThroughItsSetter) {
    PhotoStore& s = f.make();
    s.layoutMode = LayoutMode::filmstrip;
    EXPECT_FALSE(d().contains("layoutMode"));
    s.setLayoutMode(LayoutMode::filmstrip);
    EXPECT_EQ(d().string("layoutMode"), QStringLiteral("필름스트립"));
    s.toggleMetadataOverlay();
    EXPECT_TRUE(s.showMetadataOverlay.get());
}

TEST_F(SettingsTest, HexColours) {
    struct Row {
        const char* text;
        std::optional<QRgb> expected;
    };
    const Row rows[] = {
        {" #1a2B3c\n", qRgb(26, 43, 60)}, {"1a2B3c", qRgb(26, 43, 60)}, {"#12345", std::nullopt},
        {"#1234567", std::nullopt},        {"#12G456", std::nullopt},    {"##123456", std::nullopt},
        {"+12345", qRgb(1, 35, 69)},      {"-00000", qRgb(0, 0, 0)},    {"-00001", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<QColor> c = PhotoStore::colorFromHex(QString::fromLatin1(row.text));
        ASSERT_EQ(c.has_value(), row.expected.has_value()) << row.text;
        if (c) {
            EXPECT_EQ(c->rgb(), *row.expected) << row.text;
        }
    }
}

TEST_F(SettingsTest, PreviewBackgroundFallsBackToTheControlColour) {
    PhotoStore& s = f.make();
    const QColor control = QGuiApplication::palette().color(QPalette::Base);
    s.previewBgMode = QStringLiteral("custom");
    s.previewBgCustomHex = QStringLiteral("zzzzzz");
    EXPECT_EQ(s.previewBackgroundColor(), control);
    s.previewBgCustomHex = QStringLiteral("#ff0000");
    EXPECT_EQ(s.previewBackgroundColor(), QColor(Qt::red));
    s.previewBgMode = QStringLiteral("Black");
    EXPECT_EQ(s.previewBackgroundColor(), control);
    s.previewBgMode = QStringLiteral("mediumGray");
    EXPECT_NEAR(s.previewBackgroundColor().redF(), 0.4, 0.01);
}

TEST_F(SettingsTest, LegacySelectionMapsAreCopiedWhenMissing) {
    UserDefaults legacy(f.dir.filePath(QStringLiteral("com.korvanel.Velquarion.json")));
    legacy.setDictionary("folderSpacePicks", {{"/a", QVariantMap{{"x", true}}}});
    legacy.setDictionary("photoRatings", {{"/a", QVariantMap{{"x", 3}}}});
    d().setDictionary("photoRatings", {{"/b", QVariantMap{{"y", 1}}}});
    d().setDictionary("folderSpacePicks", {});
    f.services.legacyDefaultsDomains = {&legacy};
    f.make();
    EXPECT_EQ(d().dictionary("folderSpacePicks"), legacy.dictionary("folderSpacePicks"));
    EXPECT_EQ(d().dictionary("photoRatings")->firstKey(), QStringLiteral("/b"));
}
