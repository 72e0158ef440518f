#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// Watches the process's resident memory and makes the caches of higher areas give memory back.
//
// The caches live above this area, so they register their own release callbacks here, per level
// and under their cache's name (constants in MemoryCaches). A callback takes the cache's own lock
// when the cache has one. Every release runs on the main thread.
//
//   level 2 (warning):   hiResCache, then previewCache (trim the oldest 30 %)
//   level 3 (emergency): previewCache (memory only), thumbnailCache, aggressiveImageCache, hiResCache,
//                        faceEmbeddingCache, embeddingIndex (close)
//
// Handlers with other names run after these, in registration order. Releases only ever give
// memory back: nothing here raises a cache limit.
namespace MemoryCaches {
inline const QString hiResCache = QStringLiteral("hiResCache");
inline const QString previewCache = QStringLiteral("previewCache");
inline const QString thumbnailCache = QStringLiteral("thumbnailCache");
inline const QString aggressiveImageCache = QStringLiteral("aggressiveImageCache");
inline const QString faceEmbeddingCache = QStringLiteral("faceEmbeddingCache");
inline const QString embeddingIndex = QStringLiteral("embeddingIndex");
}  // namespace MemoryCaches

class MemoryGuardService {
public:
    enum class Level { warning = 2, emergency = 3 };
    // Resident size in MiB (0 when unreadable).
    using ResidentReader = std::function<qint64()>;
    // Monotonic seconds.
    using Clock = std::function<double()>;
    using Handler = std::function<void()>;

    struct Thresholds {
        int softTargetMB = 0;
        int warningMB = 0;
        int emergencyMB = 0;
    };
    static Thresholds thresholdsFor(int physicalRamGB);

    static MemoryGuardService& shared();
    // Whether start() listens to the machine's memory-pressure events (MemoryPressure: the
    // kernel's, or in a test program the test's own) or to none.
    enum class PressureEvents { system, none };
    // physicalRamGB from the machine probe; reader and clock default to the live ones.
    explicit MemoryGuardService(int physicalRamGB, ResidentReader reader = {}, Clock clock = {},
                                PressureEvents pressureEvents = PressureEvents::system);
    ~MemoryGuardService();
    MemoryGuardService(const MemoryGuardService&) = delete;
    MemoryGuardService& operator=(const MemoryGuardService&) = delete;

    // Takes a new baseline, (re)starts the 2 s check and the memory-pressure listener.
    void start();

    // The periodic decision (normally run by the timer thread every 2 s).
    void check();
    // A system memory-pressure event: critical runs level 3, warning level 2, at once
    // (no cooldown, no change to the periodic state).
    struct PressureEvent {
        bool warning = false;
        bool critical = false;
    };
    void handlePressureEvent(PressureEvent event);

    // ---- release handlers ----
    // Replaces a handler registered earlier under the same level and name. Thread-safe.
    void registerReleaseHandler(Level level, const QString& name, Handler handler);
    // Runs the level's handlers now, on the calling thread (the guard itself calls this on the
    // main thread). With `names` given, only those, in that order.
    void runReleaseHandlers(Level level, const QStringList& names = {}) const;

    // Called on the main thread after each pressure event, before the level's release; caches
    // that shrink their limits under pressure listen here, for the guard's lifetime.
    void addPressureObserver(std::function<void(Level)> observer);
    // A count limit lowered for a pressure event: half (at least 500) for a warning, a quarter
    // (at least 200) when critical, and never above the current limit.
    static int pressureCountLimit(int currentLimit, Level level);

    // ---- state (readable from any thread) ----
    int physicalRamGB() const;
    int softTargetMB() const;
    int warningMB() const;
    int emergencyMB() const;
    qint64 baselineRamMBForTesting() const;
    int lastLayer() const;
    // Whether memory-pressure events are being listened to.
    bool pressureEventsAvailableForTesting() const;

    // Resident size of this process in MiB from /proc/self/statm; 0 when unreadable.
    static qint64 currentResidentMB();
    // Resident MiB from the text of /proc/<pid>/statm; 0 when malformed.
    static qint64 residentMBFromStatm(const QString& statm, qint64 pageSize);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
