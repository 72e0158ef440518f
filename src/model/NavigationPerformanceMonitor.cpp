#include "model/NavigationPerformanceMonitor.h"

NavigationPerformanceMonitor& NavigationPerformanceMonitor::shared() {
    static NavigationPerformanceMonitor instance(MemoryGuardService::shared());
    return instance;
}

NavigationPerformanceMonitor::NavigationPerformanceMonitor(MemoryGuardService& guard,
                                                           MemoryGuardService::ResidentReader reader)
    : guard_(guard),
      reader_(reader ? std::move(reader) : MemoryGuardService::ResidentReader(&MemoryGuardService::currentResidentMB)) {}

QString NavigationPerformanceMonitor::forceFlushAllCaches() {
    const qint64 before = reader_();
    // The image caches only: embeddings stay, they are not what slows browsing down.
    guard_.runReleaseHandlers(MemoryGuardService::Level::emergency,
                              {MemoryCaches::previewCache, MemoryCaches::thumbnailCache,
                               MemoryCaches::aggressiveImageCache, MemoryCaches::hiResCache});
    const qint64 after = reader_();
    return report(before, after);
}

QString NavigationPerformanceMonitor::report(qint64 beforeMB, qint64 afterMB) {
    return QStringLiteral("캐시 해제: %1MB → %2MB (감소 %3MB)").arg(beforeMB).arg(afterMB).arg(beforeMB - afterMB);
}
