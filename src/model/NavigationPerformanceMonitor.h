#pragma once

#include "model/MemoryGuardService.h"

#include <QString>

// Frees the image caches when keyboard navigation has become slow and reports what it freed.
// Uses the memory guard's release registry, since the caches live in higher areas.
class NavigationPerformanceMonitor {
public:
    static NavigationPerformanceMonitor& shared();
    explicit NavigationPerformanceMonitor(MemoryGuardService& guard,
                                          MemoryGuardService::ResidentReader reader = {});

    // Empties the preview, thumbnail, aggressive and high-resolution caches on the calling
    // thread and returns "캐시 해제: <before>MB → <after>MB (감소 <before-after>MB)".
    QString forceFlushAllCaches();

    static QString report(qint64 beforeMB, qint64 afterMB);

private:
    MemoryGuardService& guard_;
    MemoryGuardService::ResidentReader reader_;
};
