#include "thumbnails/CacheSweeper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTest>

#include <condition_variable>
#include <mutex>

namespace {

void drainCacheSweeper() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QStringList files(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("/shoot/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
    return out;
}

// Caches and decoders in memory. A gate can hold thumbnail generation until the test opens it.
struct CacheSweeperFakes {
    std::mutex lock;
    std::condition_variable cv;
    bool gateOpen = true;
    bool generating = false;
    QSet<QString> diskThumbs;
    QStringList generated;
    QHash<QString, QImage> previews;
    QStringList decoded;

    CacheSweeper::Deps deps() {
        CacheSweeper::Deps d;
        d.hasThumb = [this](const QString& p) {
            std::lock_guard<std::mutex> g(lock);
            return diskThumbs.contains(p);
        };
        d.generateThumbnailSync = [this](const QString& p) {
            std::unique_lock<std::mutex> g(lock);
            generating = true;
            cv.wait(g, [this] { return gateOpen; });
            generated.append(p);
            return QImage();
        };
        d.previews.cacheKey = [](const QString& item, int res, const QString& source) {
            return item + QStringLiteral("|") + source + QStringLiteral("|%1").arg(res);
        };
        d.previews.get = [this](const QString& k) {
            std::lock_guard<std::mutex> g(lock);
            return previews.value(k);
        };
        d.previews.memoryContains = [this](const QString& k) {
            std::lock_guard<std::mutex> g(lock);
            return previews.contains(k);
        };
        d.previews.diskFileExists = [](const QString&) { return false; };
        d.previews.set = [this](const QString& k, const QImage& image, quint64) {
            std::lock_guard<std::mutex> g(lock);
            previews.insert(k, image);
        };
        d.previews.maxBytes = [] { return qint64(1) << 30; };
        d.previews.loadOptimized = [this](const QString& url, double) {
            std::lock_guard<std::mutex> g(lock);
            decoded.append(url);
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::black);
            return image;
        };
        d.previews.optimalPreviewSize = [] { return 1584; };
        d.sleep = [](double) {};
        d.tier = PerformanceTier::standard;
        return d;
    }
    void close() {
        std::lock_guard<std::mutex> g(lock);
        gateOpen = false;
    }
    void open() {
        {
            std::lock_guard<std::mutex> g(lock);
            gateOpen = true;
        }
        cv.notify_all();
    }
    bool isGenerating() {
        std::lock_guard<std::mutex> g(lock);
        return generating;
    }
};

struct SweeperFixture : ::testing::Test {
    ManualClock clock;
    ScopedClock scoped{clock};
    CacheSweeperFakes fakes;
    std::unique_ptr<CacheSweeper> sweeper;
    bool busy = false, aggressive = false, scrolling = false, slow = false;

    void SetUp() override {
        sweeper = std::make_unique<CacheSweeper>(fakes.deps());
        sweeper->isBusyProvider = [this] { return busy; };
        sweeper->aggressiveModeProvider = [this] { return aggressive; };
        sweeper->isScrollingProvider = [this] { return scrolling; };
        sweeper->isSlowDiskProvider = [this] { return slow; };
    }
    void TearDown() override {
        fakes.open();
        sweeper->cancel();
        sweeper->waitForRun();
        sweeper.reset();
        drainCacheSweeper();
    }
    void finish() {
        sweeper->waitForRun();
        QTRY_VERIFY(!sweeper->isSweeping());
    }
};

}  // namespace

TEST(CacheSweeperRules, DelaysOperationsWindowsAndPreviewSize) {
    EXPECT_DOUBLE_EQ(CacheSweeper::idleDelay(true, true), 0.1);
    EXPECT_DOUBLE_EQ(CacheSweeper::idleDelay(false, true), 5.0);
    EXPECT_DOUBLE_EQ(CacheSweeper::idleDelay(false, false), 2.0);
    EXPECT_DOUBLE_EQ(CacheSweeper::quietTime(true), 4.5);
    EXPECT_DOUBLE_EQ(CacheSweeper::quietTime(false), 1.8);

    const PerformanceTier tiers[] = {PerformanceTier::low, PerformanceTier::standard, PerformanceTier::high,
                                     PerformanceTier::extreme};
    const int ops[] = {2, 3, 4, 6};
    const int windows[] = {16, 32, 48, 64};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(CacheSweeper::thumbnailOperations(tiers[i]), ops[i]);
        EXPECT_EQ(CacheSweeper::previewOperations(true, true, tiers[i]), ops[i]);
        EXPECT_EQ(CacheSweeper::previewWindow(tiers[i]), windows[i]);
    }
    EXPECT_EQ(CacheSweeper::previewOperations(false, true, PerformanceTier::extreme), 1);
    EXPECT_EQ(CacheSweeper::previewOperations(false, false, PerformanceTier::low), 1);
    EXPECT_EQ(CacheSweeper::previewOperations(false, false, PerformanceTier::high), 2);

    using R = std::pair<int, int>;
    EXPECT_EQ(CacheSweeper::windowRange(1000, 100, 32), (R{68, 132}));
    EXPECT_EQ(CacheSweeper::windowRange(1000, 5, 32), (R{0, 37}));
    EXPECT_EQ(CacheSweeper::windowRange(1000, 0, 32), (R{0, 32}));
    EXPECT_EQ(CacheSweeper::windowRange(3, 50, 16), (R{34, 34}));  // empty

    using S = CacheSweeper::PreviewSize;
    EXPECT_EQ(CacheSweeper::previewSize(QStringLiteral("2000"), 1584), (S{2000, 2000}));
    EXPECT_EQ(CacheSweeper::previewSize(QStringLiteral("original"), 1584), (S{0, 1584}));
    EXPECT_EQ(CacheSweeper::previewSize(QString(), 1584), (S{0, 1584}));
    EXPECT_EQ(CacheSweeper::previewSize(std::nullopt, 1584), (S{0, 1584}));
    EXPECT_EQ(CacheSweeper::previewSize(QStringLiteral("2000.5"), 1584), (S{0, 1584}));
    EXPECT_EQ(CacheSweeper::previewSize(QStringLiteral("0"), 1584), (S{0, 1584}));
}

TEST_F(SweeperFixture, ActivitiesCloseTogetherArmTheTimerOnceFromTheFirst) {
    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(3));
    clock.advanceForTesting(3);  // the preparation's timer fires, but the folder has been quiet long enough
    finish();
    EXPECT_EQ(fakes.generated.size(), 3);

    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(4));
    sweeper->notifyActivity();
    clock.advanceForTesting(0.03);
    sweeper->notifyActivity();  // within 0.05 s: the timer stays as armed
    clock.advanceForTesting(1.96);
    EXPECT_FALSE(sweeper->isSweeping());
    clock.advanceForTesting(0.01);  // 2.0 s after the first activity; 1.97 s of quiet is enough
    EXPECT_TRUE(sweeper->isSweeping());
    EXPECT_EQ(sweeper->sweepMessage(), QStringLiteral("idle sweep 시작"));
    finish();
    EXPECT_EQ(sweeper->sweepMessage(), QStringLiteral("sweep 완료 thumbs=4 previews=1"));
}

TEST_F(SweeperFixture, BusyWhenTheTimerFiresStartsNothingUntilTheNextActivity) {
    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(2));
    busy = true;
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    EXPECT_FALSE(sweeper->isSweeping());
    busy = false;
    clock.advanceForTesting(10);
    EXPECT_FALSE(sweeper->isSweeping());
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    EXPECT_TRUE(sweeper->isSweeping());
    finish();
}

TEST_F(SweeperFixture, KeyPressStopsANormalSweepAndTheEndLineFollows) {
    fakes.close();
    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(5));
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    QTRY_VERIFY(fakes.isGenerating());
    clock.advanceForTesting(1);
    sweeper->notifyActivity();
    EXPECT_FALSE(sweeper->isSweeping());
    EXPECT_EQ(sweeper->sweepMessage(), QStringLiteral("사용자 활동으로 sweep 중단"));
    fakes.open();
    sweeper->waitForRun();
    drainCacheSweeper();
    EXPECT_EQ(sweeper->sweepMessage(), QStringLiteral("sweep 완료 thumbs=1 previews=0"));
    // The rest waits for the next quiet spell.
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    finish();
    EXPECT_EQ(fakes.generated, files(5));
}

TEST_F(SweeperFixture, AggressiveModeIgnoresKeysButNotScrolling) {
    aggressive = true;
    fakes.close();
    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(8));
    clock.advanceForTesting(0.1);
    EXPECT_TRUE(sweeper->isSweeping());
    QTRY_VERIFY(fakes.isGenerating());
    sweeper->notifyActivity();
    EXPECT_TRUE(sweeper->isSweeping());
    scrolling = true;
    sweeper->notifyActivity();
    EXPECT_FALSE(sweeper->isSweeping());
    EXPECT_EQ(sweeper->sweepMessage(), QStringLiteral("스크롤 중 sweep 중단"));
    fakes.open();
    sweeper->waitForRun();
    drainCacheSweeper();
    // Files the cancelled run did not reach are made by the next one.
    EXPECT_LT(fakes.generated.size(), 8);
    scrolling = false;
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    finish();
    QStringList generated = fakes.generated;
    generated.sort();
    EXPECT_EQ(generated, files(8));
}

TEST_F(SweeperFixture, BusyDuringTheThumbnailPassPutsTheFileBackAndSkipsPreviews) {
    fakes.close();
    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(4));
    clock.advanceForTesting(2);
    QTRY_VERIFY(fakes.isGenerating());
    busy = true;
    clock.advanceForTesting(0.1);  // the running sweep sees the busy state
    fakes.open();
    sweeper->waitForRun();
    drainCacheSweeper();
    EXPECT_EQ(sweeper->sweepMessage(), QStringLiteral("sweep 완료 thumbs=1 previews=0"));
    EXPECT_TRUE(fakes.decoded.isEmpty());
    // The files after it are made once the machine is free again.
    busy = false;
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    finish();
    EXPECT_EQ(fakes.generated, files(4));
}

TEST_F(SweeperFixture, CachedFolderRunsOnlyThePreviewPassAndThenRests) {
    for (const QString& f : files(3)) fakes.diskThumbs.insert(f);
    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(3));
    clock.advanceForTesting(2);
    finish();
    EXPECT_EQ(sweeper->sweepMessage(), QStringLiteral("sweep 완료 thumbs=0 previews=3"));
    EXPECT_EQ(fakes.decoded.size(), 3);

    // Second sweep: every preview is cached, so the pending list is emptied and activity rests.
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    finish();
    EXPECT_EQ(sweeper->sweepMessage(), QStringLiteral("sweep 완료 thumbs=0 previews=0"));
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    EXPECT_FALSE(sweeper->isSweeping());
}

// Thumbnails the disk cache got after the folder was listed (the grid made them while the
// photographer scrolled) are not made again, nor pulled into memory, by the sweep; in either mode.
TEST_F(SweeperFixture, ThumbnailsMadeSinceTheListingAreLeftToTheDiskCache) {
    for (const bool inAggressiveMode : {false, true}) {
        aggressive = inAggressiveMode;
        fakes.diskThumbs.clear();
        fakes.generated.clear();
        sweeper->prepareForFolder(QStringLiteral("/shoot"), files(4));
        fakes.diskThumbs.insert(files(4).at(1));
        fakes.diskThumbs.insert(files(4).at(3));
        sweeper->notifyActivity();
        clock.advanceForTesting(2);
        finish();
        QStringList generated = fakes.generated;
        generated.sort();  // aggressive mode makes several at once
        EXPECT_EQ(generated, (QStringList{files(4).at(0), files(4).at(2)})) << inAggressiveMode;
    }
}

TEST_F(SweeperFixture, PreviewWindowFollowsTheFocusedFileAndItsDecodeSource) {
    for (const QString& f : files(200)) fakes.diskThumbs.insert(f);
    const QStringList list = files(200);
    sweeper->selectedURLProvider = [&] { return std::optional<QString>(list[100]); };
    sweeper->resolveDecodeURLProvider = [](const QString& p) {
        return std::optional<QString>(QString(p).replace(QLatin1String(".JPG"), QLatin1String(".CR2")));
    };
    sweeper->prepareForFolder(QStringLiteral("/shoot"), list);
    clock.advanceForTesting(2);
    finish();
    ASSERT_EQ(fakes.decoded.size(), 64);
    QStringList sorted = fakes.decoded;
    sorted.sort();
    EXPECT_EQ(sorted.first(), QString(list[68]).replace(QLatin1String(".JPG"), QLatin1String(".CR2")));
    EXPECT_EQ(sorted.last(), QString(list[131]).replace(QLatin1String(".JPG"), QLatin1String(".CR2")));
    EXPECT_TRUE(fakes.previews.contains(list[68] + QStringLiteral("|") + sorted.first() + QStringLiteral("|0")));
}

TEST_F(SweeperFixture, RecursiveModeEmptiesTheListsAndCancels) {
    fakes.close();
    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(5));
    clock.advanceForTesting(2);
    QTRY_VERIFY(fakes.isGenerating());
    sweeper->recursiveModeActive = true;
    sweeper->prepareForFolder(QStringLiteral("/shoot"), files(5));
    EXPECT_FALSE(sweeper->isSweeping());
    fakes.open();
    sweeper->waitForRun();
    drainCacheSweeper();
    EXPECT_EQ(fakes.generated.size(), 1);
    // Nothing is left to make afterwards.
    sweeper->notifyActivity();
    clock.advanceForTesting(2);
    sweeper->waitForRun();
    drainCacheSweeper();
    EXPECT_EQ(fakes.generated.size(), 1);
    EXPECT_TRUE(fakes.decoded.isEmpty());
}
