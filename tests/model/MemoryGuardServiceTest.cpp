#include "model/MemoryGuardService.h"
#include "platform/MemoryPressure.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Level = MemoryGuardService::Level;

// Runs what was submitted to the main queue.
void drainMainQueue() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// A guard with a resident size and a clock the test sets.
struct Rig {
    std::shared_ptr<std::atomic<qint64>> ram = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<double>> time = std::make_shared<std::atomic<double>>(1000.0);
    std::unique_ptr<MemoryGuardService> guard;
    std::vector<QString> ran;  // "<level>:<name>", main thread only
    std::vector<QThread*> threads;

    explicit Rig(int ramGB, MemoryGuardService::PressureEvents events = MemoryGuardService::PressureEvents::none) {
        auto r = ram;
        auto t = time;
        guard = std::make_unique<MemoryGuardService>(ramGB, [r] { return r->load(); }, [t] { return t->load(); },
                                                     events);
        // As the caches do: in reverse, to show the order is the guard's, not the registration's.
        for (const QString& name : {MemoryCaches::previewCache, MemoryCaches::hiResCache})
            track(Level::warning, name);
        for (const QString& name : {MemoryCaches::embeddingIndex, MemoryCaches::faceEmbeddingCache,
                                    MemoryCaches::hiResCache, MemoryCaches::aggressiveImageCache,
                                    MemoryCaches::thumbnailCache, MemoryCaches::previewCache})
            track(Level::emergency, name);
    }
    void track(Level level, const QString& name) {
        guard->registerReleaseHandler(level, name, [this, level, name] {
            ran.push_back(QString::number(int(level)) + QLatin1Char(':') + name);
            threads.push_back(QThread::currentThread());
        });
    }
    // Checks at `ram` MiB; returns the levels released ("" when none).
    QString checkAt(qint64 mb, double at) {
        ram->store(mb);
        time->store(at);
        ran.clear();
        guard->check();
        drainMainQueue();
        return levelsRun();
    }
    QString levelsRun() const {
        QString levels;
        for (const QString& r : ran) {
            if (!levels.endsWith(r.left(1)))
                levels += r.left(1);
        }
        return levels;
    }
};

TEST(MemoryGuardThresholds, derivedFromInstalledMemory) {
    const struct {
        int ramGB, soft, warning, emergency;
    } cases[] = {
        {8, 1638, 2457, 2969},     {16, 3276, 4914, 5426},    {24, 4915, 7372, 7884},
        {32, 6553, 9829, 10341},   {48, 8192, 12288, 14745},  {64, 8192, 12288, 16384},
        {128, 8192, 12288, 16384}, {2, 1024, 1536, 2048},
    };
    for (const auto& c : cases) {
        const auto t = MemoryGuardService::thresholdsFor(c.ramGB);
        EXPECT_EQ(t.softTargetMB, c.soft) << c.ramGB;
        EXPECT_EQ(t.warningMB, c.warning) << c.ramGB;
        EXPECT_EQ(t.emergencyMB, c.emergency) << c.ramGB;
    }
}

TEST(MemoryGuardCheck, levelsByAbsoluteLimitsAndGrowthFromBaseline) {
    const struct {
        int ramGB;
        qint64 baseline, ram;
        int layer;
    } cases[] = {
        // Baselines high enough that only the absolute limits count.
        {8, 1000, 2456, 0},    {8, 1000, 2457, 2},    {8, 1000, 2968, 2},    {8, 1000, 2969, 3},
        {64, 11000, 12287, 0}, {64, 11000, 12288, 2}, {64, 13000, 16383, 2}, {64, 13000, 16384, 3},
        // Growth from the baseline triggers below the absolute limits.
        {16, 500, 2547, 0},  {16, 500, 2548, 2},  {16, 500, 4595, 2},  {16, 500, 4596, 3},
    };
    for (const auto& c : cases) {
        Rig rig(c.ramGB);
        rig.ram->store(c.baseline);
        rig.guard->start();
        EXPECT_EQ(rig.guard->baselineRamMBForTesting(), c.baseline);
        const QString released = rig.checkAt(c.ram, 1000.0);
        EXPECT_EQ(rig.guard->lastLayer(), c.layer) << c.ramGB << " GiB at " << c.ram;
        EXPECT_EQ(released, c.layer ? QString::number(c.layer) : QString()) << c.ramGB << " GiB at " << c.ram;
    }
}

TEST(MemoryGuardCheck, releaseOrderPerLevel) {
    Rig rig(8);
    // Registered after the known caches, so it runs last whatever the level.
    rig.guard->registerReleaseHandler(Level::emergency, QStringLiteral("folderPreviewCache"),
                                      [&] { rig.ran.push_back(QStringLiteral("3:folderPreviewCache")); });
    rig.checkAt(2500, 1000.0);
    EXPECT_EQ(rig.ran, (std::vector<QString>{"2:hiResCache", "2:previewCache"}));
    rig.checkAt(3000, 1010.0);
    EXPECT_EQ(rig.ran, (std::vector<QString>{"3:previewCache", "3:thumbnailCache", "3:aggressiveImageCache",
                                             "3:hiResCache", "3:faceEmbeddingCache", "3:embeddingIndex",
                                             "3:folderPreviewCache"}));
}

TEST(MemoryGuardCheck, cooldownsLimitPeriodicReleases) {
    Rig rig(8);
    // Staying above the warning limit: again only once 8 s have passed since the last release.
    EXPECT_EQ(rig.checkAt(2500, 1000.0), QStringLiteral("2"));
    EXPECT_EQ(rig.checkAt(2500, 1002.0), QString());
    EXPECT_EQ(rig.checkAt(2500, 1007.9), QString());
    EXPECT_EQ(rig.guard->lastLayer(), 2);  // set even when nothing was released
    EXPECT_EQ(rig.checkAt(2500, 1008.0), QStringLiteral("2"));

    // Emergency has its own 3 s cooldown.
    EXPECT_EQ(rig.checkAt(3000, 1009.0), QStringLiteral("3"));
    EXPECT_EQ(rig.checkAt(3000, 1011.0), QString());
    EXPECT_EQ(rig.checkAt(3000, 1012.0), QStringLiteral("3"));

    // Dropping below both warning limits releases nothing.
    EXPECT_EQ(rig.checkAt(1000, 1030.0), QString());
    EXPECT_EQ(rig.guard->lastLayer(), 0);
}

TEST(MemoryGuardCheck, unreadableResidentSizeCountsAsZero) {
    Rig rig(8);
    rig.ram->store(0);
    rig.guard->start();
    EXPECT_EQ(rig.guard->baselineRamMBForTesting(), 0);
    EXPECT_EQ(rig.checkAt(0, 1000.0), QString());
    EXPECT_EQ(rig.guard->lastLayer(), 0);
}

TEST(MemoryGuardThreads, releasesRunOnTheMainThreadWhateverThreadDecides) {
    Rig rig(8);
    rig.ram->store(3000);
    std::thread timerLike([&] {
        rig.guard->check();
        rig.guard->handlePressureEvent({true, false});
    });
    timerLike.join();
    EXPECT_TRUE(rig.ran.empty());  // nothing runs before the main queue does
    drainMainQueue();
    ASSERT_EQ(rig.ran.size(), 6u + 2u);
    for (QThread* t : rig.threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

TEST(MemoryGuardThreads, pendingReleaseOfAGoneGuardDoesNothing) {
    int calls = 0;
    {
        MemoryGuardService guard(8, [] { return qint64(5000); }, [] { return 1000.0; });
        guard.registerReleaseHandler(Level::emergency, MemoryCaches::thumbnailCache, [&] { ++calls; });
        guard.check();
    }
    drainMainQueue();
    EXPECT_EQ(calls, 0);
}

TEST(MemoryGuardPressure, eventsBypassCooldownsAndLeaveThePeriodicStateAlone) {
    Rig rig(8);
    std::vector<Level> observed;
    rig.guard->addPressureObserver([&](Level l) { observed.push_back(l); });

    EXPECT_EQ(rig.checkAt(3000, 1000.0), QStringLiteral("3"));
    rig.ran.clear();
    rig.guard->handlePressureEvent({false, true});  // a moment later: critical still releases
    drainMainQueue();
    EXPECT_EQ(rig.levelsRun(), QStringLiteral("3"));

    rig.ran.clear();
    rig.guard->handlePressureEvent({true, false});
    drainMainQueue();
    EXPECT_EQ(rig.levelsRun(), QStringLiteral("2"));

    rig.ran.clear();
    rig.guard->handlePressureEvent({true, true});  // critical wins
    rig.guard->handlePressureEvent({false, false});
    drainMainQueue();
    EXPECT_EQ(rig.levelsRun(), QStringLiteral("3"));
    EXPECT_EQ(observed, (std::vector<Level>{Level::emergency, Level::warning, Level::emergency}));

    // The periodic cooldown still counts from the check at 1000.
    EXPECT_EQ(rig.guard->lastLayer(), 3);
    EXPECT_EQ(rig.checkAt(3000, 1002.0), QString());
}

TEST(MemoryGuardPressure, lowersCountLimitsButNeverRaisesThem) {
    const struct {
        int current;
        Level level;
        int expected;
    } cases[] = {
        {20000, Level::warning, 10000}, {1000, Level::warning, 500},  {600, Level::warning, 500},
        {300, Level::warning, 300},     {20000, Level::emergency, 5000}, {600, Level::emergency, 200},
        {100, Level::emergency, 100},   {0, Level::warning, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryGuardService::pressureCountLimit(c.current, c.level), c.expected) << c.current;
    // Events in a row compound downwards.
    int limit = 20000;
    for (int i = 0; i < 3; ++i)
        limit = MemoryGuardService::pressureCountLimit(limit, Level::warning);
    EXPECT_EQ(limit, 2500);
}

TEST(MemoryGuardRegistry, reRegisteringReplacesAndNamedRunsFollowTheGivenOrder) {
    MemoryGuardService guard(16, [] { return qint64(0); }, [] { return 0.0; });
    std::vector<QString> ran;
    guard.registerReleaseHandler(Level::emergency, MemoryCaches::thumbnailCache, [&] { ran.push_back("old"); });
    guard.registerReleaseHandler(Level::emergency, MemoryCaches::thumbnailCache, [&] { ran.push_back("thumb"); });
    guard.registerReleaseHandler(Level::emergency, MemoryCaches::hiResCache, [&] { ran.push_back("hires"); });

    guard.runReleaseHandlers(Level::emergency, {MemoryCaches::hiResCache, MemoryCaches::previewCache,
                                                MemoryCaches::thumbnailCache});
    EXPECT_EQ(ran, (std::vector<QString>{"hires", "thumb"}));
    // A handler belongs to its level only.
    ran.clear();
    guard.runReleaseHandlers(Level::warning);
    EXPECT_TRUE(ran.empty());
}

TEST(MemoryGuardResident, statmParsing) {
    EXPECT_EQ(MemoryGuardService::residentMBFromStatm(QStringLiteral("1234567 51200 3000 200 0 90000 0\n"), 4096), 200);
    EXPECT_EQ(MemoryGuardService::residentMBFromStatm(QStringLiteral("1 255 0"), 4096), 0);  // rounds down
    EXPECT_EQ(MemoryGuardService::residentMBFromStatm(QStringLiteral("garbage"), 4096), 0);
    EXPECT_EQ(MemoryGuardService::residentMBFromStatm(QStringLiteral("1 x 2"), 4096), 0);
    EXPECT_EQ(MemoryGuardService::residentMBFromStatm(QString(), 4096), 0);
    // This process is resident somewhere.
    EXPECT_GT(MemoryGuardService::currentResidentMB(), 0);
}

TEST(MemoryGuardStart, restartTakesANewBaselineHearsTheTestsPressureAndShutsDownCleanly) {
    // A test program hears its own pressure events, never the machine's.
    ASSERT_TRUE(MemoryPressure::usesTestSourceForTesting());
    Rig rig(16, MemoryGuardService::PressureEvents::system);
    rig.ram->store(700);
    rig.guard->start();
    EXPECT_EQ(rig.guard->baselineRamMBForTesting(), 700);
    rig.ram->store(900);
    rig.guard->start();  // one listener, not two
    EXPECT_EQ(rig.guard->baselineRamMBForTesting(), 900);
    EXPECT_TRUE(rig.guard->pressureEventsAvailableForTesting());
    MemoryPressure::raiseEventForTesting({.critical = true});
    drainMainQueue();
    EXPECT_EQ(rig.levelsRun(), QStringLiteral("3"));
    rig.guard.reset();  // joins its threads without waiting for the 2 s tick
    rig.ran.clear();
    MemoryPressure::raiseEventForTesting({.critical = true});
    drainMainQueue();
    EXPECT_TRUE(rig.ran.empty());
}

}  // namespace
