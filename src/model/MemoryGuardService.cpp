#include "model/MemoryGuardService.h"

#include "model/AppLogger.h"
#include "model/SystemSpec.h"
#include "platform/MemoryPressure.h"
#include "platform/WorkQueue.h"

#include <QFile>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr double kCheckInterval = 2.0;
constexpr double kWarningCooldown = 8.0;
constexpr double kEmergencyCooldown = 3.0;
constexpr qint64 kWarningGrowthMB = 2048;
// Growth over the start-up size past which freed heap is returned to the system.
constexpr qint64 kTrimGrowthMB = 64;
constexpr qint64 kEmergencyGrowthMB = 4096;

QStringList canonicalOrder(MemoryGuardService::Level level) {
    using namespace MemoryCaches;
    if (level == MemoryGuardService::Level::warning)
        return {hiResCache, previewCache};
    return {previewCache, thumbnailCache, aggressiveImageCache, hiResCache, faceEmbeddingCache, embeddingIndex};
}

}  // namespace

struct MemoryGuardService::Impl {
    int ramGB = 0;
    Thresholds thresholds;
    ResidentReader reader;
    Clock clock;

    std::atomic<qint64> baselineMB{0};
    std::atomic<int> lastLayer{0};
    std::mutex checkMutex;  // serialises check(); guards the two times
    std::optional<double> lastEmergencyTime;
    std::optional<double> lastWarningTime;

    struct Entry {
        Level level;
        QString name;
        Handler handler;
    };
    mutable std::mutex handlersMutex;  // guards entries and observers
    std::vector<Entry> entries;
    std::vector<std::function<void(Level)>> observers;

    // Timer thread: waits on the condition so a restart or destruction wakes it at once.
    std::mutex timerMutex;
    std::condition_variable timerCv;
    bool timerStop = false;
    std::thread timerThread;

    // The memory-pressure events heard while started.
    std::unique_ptr<MemoryPressure::Subscription> pressure;
    std::atomic<bool> psiAvailable{false};
    bool listenToPressure = true;

    std::weak_ptr<Impl> self;

    // Releases on the main queue; the block holds the guard weakly.
    void releaseOnMain(Level level, bool notifyObservers) {
        std::weak_ptr<Impl> weak = self;
        MainQueue::async([weak, level, notifyObservers] {
            const auto strong = weak.lock();
            if (!strong)
                return;
            if (notifyObservers)
                strong->notify(level);
            strong->run(level, {});
        });
    }

    void notify(Level level) {
        std::vector<std::function<void(Level)>> snapshot;
        {
            std::lock_guard lock(handlersMutex);
            snapshot = observers;
        }
        for (const auto& fn : snapshot)
            fn(level);
    }

    void run(Level level, const QStringList& names) const {
        std::vector<Handler> toRun;
        {
            std::lock_guard lock(handlersMutex);
            auto find = [&](const QString& name) -> const Entry* {
                for (const Entry& e : entries) {
                    if (e.level == level && e.name == name)
                        return &e;
                }
                return nullptr;
            };
            if (!names.isEmpty()) {
                for (const QString& name : names) {
                    if (const Entry* e = find(name))
                        toRun.push_back(e->handler);
                }
            } else {
                const QStringList order = canonicalOrder(level);
                for (const QString& name : order) {
                    if (const Entry* e = find(name))
                        toRun.push_back(e->handler);
                }
                for (const Entry& e : entries) {
                    if (e.level == level && !order.contains(e.name))
                        toRun.push_back(e.handler);
                }
            }
        }
        // Outside the lock: a handler may register or remove handlers.
        for (const Handler& h : toRun)
            h();
    }

    void stopTimer() {
        if (!timerThread.joinable())
            return;
        {
            std::lock_guard lock(timerMutex);
            timerStop = true;
        }
        timerCv.notify_all();
        timerThread.join();
    }

    void stopPressure() { pressure.reset(); }
};

// ---- construction ---------------------------------------------------------------------------

MemoryGuardService::Thresholds MemoryGuardService::thresholdsFor(int physicalRamGB) {
    const double ramMB = double(physicalRamGB) * 1024.0;
    Thresholds t;
    t.softTargetMB = std::clamp(int(ramMB * 0.2), 1024, 8192);
    t.warningMB = std::min(int(double(t.softTargetMB) * 1.5), 12288);
    t.emergencyMB = std::max(std::min(int(ramMB * 0.3), 16384), t.warningMB + 512);
    return t;
}

MemoryGuardService& MemoryGuardService::shared() {
    static MemoryGuardService instance(SystemSpec::shared().ramGB);
    return instance;
}

MemoryGuardService::MemoryGuardService(int physicalRamGB, ResidentReader reader, Clock clock,
                                       PressureEvents pressureEvents)
    : d(std::make_shared<Impl>()) {
    d->listenToPressure = pressureEvents == PressureEvents::system;
    d->self = d;
    d->ramGB = physicalRamGB;
    d->thresholds = thresholdsFor(physicalRamGB);
    d->reader = reader ? std::move(reader) : ResidentReader(&MemoryGuardService::currentResidentMB);
    d->clock = clock ? std::move(clock) : Clock([] { return ::Clock::current().now(); });
}

MemoryGuardService::~MemoryGuardService() {
    d->stopTimer();
    d->stopPressure();
}

// ---- running ----------------------------------------------------------------------------------

void MemoryGuardService::start() {
    d->baselineMB.store(d->reader());

    d->stopTimer();
    {
        std::lock_guard lock(d->timerMutex);
        d->timerStop = false;
    }
    Impl* impl = d.get();  // the destructor joins the thread before impl goes
    d->timerThread = std::thread([this, impl] {
        std::unique_lock lock(impl->timerMutex);
        for (;;) {
            if (impl->timerCv.wait_for(lock, std::chrono::duration<double>(kCheckInterval),
                                       [impl] { return impl->timerStop; }))
                return;
            lock.unlock();
            check();
            lock.lock();
        }
    });

    d->stopPressure();
    if (!d->listenToPressure)
        return;
    d->pressure = MemoryPressure::subscribe([this](MemoryPressure::Event e) {
        handlePressureEvent({e.warning, e.critical});
    });
    d->psiAvailable.store(d->pressure != nullptr);
    if (!d->pressure) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            AppLogger::log(LogCategory::performance,
                           QStringLiteral("Memory pressure events unavailable (/proc/pressure/memory): "
                                          "resident size checks only"));
    }
}

void MemoryGuardService::check() {
    std::lock_guard lock(d->checkMutex);
    const qint64 ram = d->reader();
    const double now = d->clock();
    const qint64 baseline = d->baselineMB.load();
    const Thresholds& t = d->thresholds;
    // glibc keeps what the caches evicted (thousands of small thumbnail buffers, spread over the
    // worker threads' arenas) as free heap: hand it back, or the resident size never falls.
    if (ram >= baseline + kTrimGrowthMB) ::malloc_trim(0);

    int level = 0;
    if (ram >= t.emergencyMB || ram >= baseline + kEmergencyGrowthMB)
        level = 3;
    else if (ram >= t.warningMB || ram >= baseline + kWarningGrowthMB)
        level = 2;
    if (level == 0) {
        d->lastLayer.store(0);
        return;
    }
    if (level == 3) {
        if (!d->lastEmergencyTime || now - *d->lastEmergencyTime >= kEmergencyCooldown) {
            d->lastEmergencyTime = now;
            d->releaseOnMain(Level::emergency, false);
        }
    } else {
        if (!d->lastWarningTime || now - *d->lastWarningTime >= kWarningCooldown) {
            d->lastWarningTime = now;
            d->releaseOnMain(Level::warning, false);
        }
    }
    d->lastLayer.store(level);
}

void MemoryGuardService::handlePressureEvent(PressureEvent event) {
    if (event.critical)
        d->releaseOnMain(Level::emergency, true);
    else if (event.warning)
        d->releaseOnMain(Level::warning, true);
}

// ---- handlers ---------------------------------------------------------------------------------

void MemoryGuardService::registerReleaseHandler(Level level, const QString& name, Handler handler) {
    std::lock_guard lock(d->handlersMutex);
    for (Impl::Entry& e : d->entries) {
        if (e.level == level && e.name == name) {
            e.handler = std::move(handler);
            return;
        }
    }
    d->entries.push_back({level, name, std::move(handler)});
}

void MemoryGuardService::runReleaseHandlers(Level level, const QStringList& names) const { d->run(level, names); }

void MemoryGuardService::addPressureObserver(std::function<void(Level)> observer) {
    std::lock_guard lock(d->handlersMutex);
    d->observers.push_back(std::move(observer));
}

int MemoryGuardService::pressureCountLimit(int currentLimit, Level level) {
    const int lowered = level == Level::emergency ? std::max(currentLimit / 4, 200) : std::max(currentLimit / 2, 500);
    // A small limit stays where it is: pressure must never make a cache hold more.
    return std::min(currentLimit, lowered);
}

// ---- state ------------------------------------------------------------------------------------

int MemoryGuardService::physicalRamGB() const { return d->ramGB; }
int MemoryGuardService::softTargetMB() const { return d->thresholds.softTargetMB; }
int MemoryGuardService::warningMB() const { return d->thresholds.warningMB; }
int MemoryGuardService::emergencyMB() const { return d->thresholds.emergencyMB; }
qint64 MemoryGuardService::baselineRamMBForTesting() const { return d->baselineMB.load(); }
int MemoryGuardService::lastLayer() const { return d->lastLayer.load(); }
bool MemoryGuardService::pressureEventsAvailableForTesting() const { return d->psiAvailable.load(); }

qint64 MemoryGuardService::residentMBFromStatm(const QString& statm, qint64 pageSize) {
    const QStringList fields = statm.simplified().split(QLatin1Char(' '));
    if (fields.size() < 2 || pageSize <= 0)
        return 0;
    bool ok = false;
    const qint64 pages = fields[1].toLongLong(&ok);
    if (!ok || pages < 0)
        return 0;
    return (pages * pageSize) >> 20;
}

qint64 MemoryGuardService::currentResidentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return residentMBFromStatm(QString::fromLatin1(f.read(256)), ::sysconf(_SC_PAGESIZE));
}
