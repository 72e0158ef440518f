#include "model/NavigationPerformanceMonitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using NavigationPerformanceMonitorLevel = MemoryGuardService::Level;

TEST(NavigationPerformanceMonitor, flushEmptiesEveryImageCacheInOrderAndReportsFreedMemory) {
    MemoryGuardService guard(16, [] { return qint64(0); }, [] { return 0.0; },
                             MemoryGuardService::PressureEvents::none);
    std::vector<QString> ran;
    auto track = [&](NavigationPerformanceMonitorLevel level, const QString& name) {
        guard.registerReleaseHandler(level, name, [&ran, level, name] {
            ran.push_back(QString::number(int(level)) + QLatin1Char(':') + name);
        });
    };
    for (const QString& name : {MemoryCaches::hiResCache, MemoryCaches::aggressiveImageCache, MemoryCaches::thumbnailCache,
                                MemoryCaches::previewCache, MemoryCaches::faceEmbeddingCache,
                                MemoryCaches::embeddingIndex})
        track(NavigationPerformanceMonitorLevel::emergency, name);
    track(NavigationPerformanceMonitorLevel::warning, MemoryCaches::previewCache);  // the 30 % trim is not a flush

    std::vector<qint64> readings = {2048, 1536};
    size_t next = 0;
    NavigationPerformanceMonitor monitor(guard, [&] { return readings.at(next++); });
    EXPECT_EQ(monitor.forceFlushAllCaches(), QStringLiteral("캐시 해제: 2048MB → 1536MB (감소 512MB)"));
    // On the calling thread, right away; embeddings are left alone.
    EXPECT_EQ(ran, (std::vector<QString>{"3:previewCache", "3:thumbnailCache", "3:aggressiveImageCache",
                                         "3:hiResCache"}));
}

TEST(NavigationPerformanceMonitor, reportWithoutHandlersOrReadableMemory) {
    MemoryGuardService guard(16, [] { return qint64(0); }, [] { return 0.0; },
                             MemoryGuardService::PressureEvents::none);
    NavigationPerformanceMonitor unreadable(guard, [] { return qint64(0); });
    EXPECT_EQ(unreadable.forceFlushAllCaches(), QStringLiteral("캐시 해제: 0MB → 0MB (감소 0MB)"));
    // Memory that grew meanwhile shows as a negative decrease.
    EXPECT_EQ(NavigationPerformanceMonitor::report(1000, 1010), QStringLiteral("캐시 해제: 1000MB → 1010MB (감소 -10MB)"));
}

TEST(NavigationPerformanceMonitor, sharedMonitorUsesTheSharedGuardsRegistry) {
    int flushed = 0;
    MemoryGuardService::shared().registerReleaseHandler(NavigationPerformanceMonitorLevel::emergency, MemoryCaches::thumbnailCache,
                                                        [&] { ++flushed; });
    const QString report = NavigationPerformanceMonitor::shared().forceFlushAllCaches();
    // The shared guard outlives `flushed`.
    MemoryGuardService::shared().registerReleaseHandler(NavigationPerformanceMonitorLevel::emergency, MemoryCaches::thumbnailCache, [] {});
    EXPECT_EQ(flushed, 1);
    EXPECT_TRUE(report.startsWith(QStringLiteral("캐시 해제: ")));
    EXPECT_EQ(&NavigationPerformanceMonitor::shared(), &NavigationPerformanceMonitor::shared());
}

}  // namespace
