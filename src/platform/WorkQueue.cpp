#include "platform/WorkQueue.h"

#include "platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>

namespace {

class RealClock final : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

RealClock& realClock() {
    static RealClock clock;
    return clock;
}

std::atomic<Clock*> g_clock{nullptr};

int poolPriority(Qos qos) { return static_cast<int>(qos); }

// Linux ignores a pool thread's priority under its normal scheduler: a dedicated queue's threads
// take a nice value instead, so background work gives way to what the photographer waits for.
// Threads of the shared pools are left alone (a nice value cannot be taken back).
// Not 19: a nice value is never lent to a thread that holds a lock someone waits for, and these
// threads share the allocator's, Qt's and the caches' locks with the window. Beside busy
// neighbours a thread at 19 that is preempted holding one runs again only after hundreds of
// milliseconds, and the window waits that long; at 10 the wait stays within a frame or two.
int niceFor(Qos qos) {
    switch (qos) {
    case Qos::background: return 10;
    case Qos::utility: return 5;
    case Qos::defaultQos:
    case Qos::userInitiated:
    case Qos::userInteractive: return 0;
    }
    return 0;
}

std::function<void()> atQos(Qos qos, std::function<void()> fn) {
    if (niceFor(qos) == 0) return fn;
    return [qos, fn = std::move(fn)] {
        thread_local bool lowered = false;
        if (!lowered) {
            lowered = true;
            ThreadPriority::lowerCurrentThread(qos);
        }
        fn();
    };
}

QThread::Priority threadPriority(Qos qos) {
    switch (qos) {
    case Qos::background: return QThread::LowestPriority;
    case Qos::utility: return QThread::LowPriority;
    case Qos::defaultQos: return QThread::NormalPriority;
    case Qos::userInitiated:
    case Qos::userInteractive: return QThread::NormalPriority;
    }
    return QThread::NormalPriority;
}

}  // namespace

namespace ThreadPriority {

namespace {
// The kernel's I/O priority interface (no libc wrapper).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;
}  // namespace

void lowerCurrentThread(Qos qos) {
    const int nice = niceFor(qos);
    if (nice == 0) return;
    const auto tid = pid_t(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, id_t(tid), nice);
    // Reads and writes of a pass wait while anything else uses the disk.
    if (qos == Qos::background)
        ::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kIoprioClassIdle << kIoprioClassShift);
}

int currentNiceForTesting() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
}

bool currentIoIsIdleForTesting() {
    const long io = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, pid_t(::syscall(SYS_gettid)));
    return io >= 0 && (io >> kIoprioClassShift) == kIoprioClassIdle;
}

}  // namespace ThreadPriority

Clock& Clock::current() {
    Clock* c = g_clock.load();
    return c ? *c : realClock();
}

// Delayed main-queue work, ordered by due time on the current clock. With the real clock a single
// QTimer on the main thread is armed for the earliest task; with a ManualClock advanceForTesting() drives it.
class MainScheduler : public QObject {
public:
    static MainScheduler& instance() {
        // Leaked on purpose: tasks may still be queued while statics are torn down.
        static MainScheduler* s = [] {
            auto* sched = new MainScheduler;
            if (QCoreApplication* app = QCoreApplication::instance(); app && sched->thread() != app->thread())
                sched->moveToThread(app->thread());
            return sched;
        }();
        return *s;
    }

    void add(double delay, std::function<void()> fn) {
        Clock& clock = Clock::current();
        const double due = clock.now() + std::max(0.0, std::isfinite(delay) ? delay : 0.0);
        {
            std::lock_guard lock(mutex_);
            tasks_.emplace(Key{due, ++seq_}, std::move(fn));
        }
        if (clock.isReal())
            rearm();
    }

    void clear() {
        decltype(tasks_) dropped;  // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        dropped.swap(tasks_);
    }

    int pending() const {
        std::lock_guard lock(mutex_);
        return int(tasks_.size());
    }

    // Runs every task due at or before `upTo`; the manual clock reads each task's due time.
    void runDue(double upTo, ManualClock* manual) {
        for (;;) {
            std::function<void()> fn;
            double due = 0;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty() || tasks_.begin()->first.due > upTo)
                    break;
                due = tasks_.begin()->first.due;
                fn = std::move(tasks_.begin()->second);
                tasks_.erase(tasks_.begin());
            }
            if (manual && due > manual->now_.load())
                manual->now_.store(due);
            if (fn)
                fn();
        }
        if (manual && upTo > manual->now_.load())
            manual->now_.store(upTo);
    }

private:
    struct Key {
        double due;
        quint64 seq;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };

    MainScheduler() {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        connect(timer_, &QTimer::timeout, this, [this] {
            Clock& clock = Clock::current();
            if (!clock.isReal())
                return;
            runDue(clock.now(), nullptr);
            rearmNow();
        });
    }

    void rearm() {
        if (QThread::currentThread() == thread())
            rearmNow();
        else
            QMetaObject::invokeMethod(this, [this] { rearmNow(); }, Qt::QueuedConnection);
    }

    void rearmNow() {
        Clock& clock = Clock::current();
        if (!clock.isReal())
            return;
        double due;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                timer_->stop();
                return;
            }
            due = tasks_.begin()->first.due;
        }
        const double wait = std::max(0.0, due - clock.now());
        const int ms = int(std::min(std::ceil(wait * 1000.0), 2.0e9));
        if (!timer_->isActive() || timer_->remainingTime() > ms)
            timer_->start(ms);
    }

    mutable std::mutex mutex_;
    std::map<Key, std::function<void()>> tasks_;
    quint64 seq_ = 0;
    QTimer* timer_ = nullptr;
};

void Clock::setCurrentForTesting(Clock* clock) {
    // Due times of pending tasks mean nothing on another clock.
    MainScheduler::instance().clear();
    g_clock.store(clock);
}

void ManualClock::advanceForTesting(double seconds) {
    MainScheduler::instance().runDue(now_.load() + std::max(0.0, seconds), this);
}

// ---- WorkItem ------------------------------------------------------------------------------

bool WorkItem::perform() {
    if (cancelled_.load())
        return false;
    bool expected = false;
    if (!ran_.compare_exchange_strong(expected, true))
        return false;
    auto fn = std::move(fn_);
    fn_ = nullptr;
    if (fn)
        fn();
    return true;
}

// ---- MainQueue -----------------------------------------------------------------------------

namespace MainQueue {

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void async(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) {
        qWarning("MainQueue::async without an application: task dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void async(QObject* context, std::function<void()> fn) {
    QPointer<QObject> guard(context);
    async([guard, fn = std::move(fn)] {
        if (guard)
            fn();
    });
}

void async(const WorkItem::Ptr& item) {
    async([item] { item->perform(); });
}

std::function<void(int, int)> progressOnMain(std::function<void(int, int)> onMain) {
    if (!onMain)
        return {};
    auto highest = std::make_shared<int>(-1);  // touched on the main thread only
    auto target = std::make_shared<std::function<void(int, int)>>(std::move(onMain));
    return [highest, target](int done, int total) {
        async([highest, target, done, total] {
            if (done < *highest)
                return;
            *highest = done;
            (*target)(done, total);
        });
    };
}

void asyncAfter(double seconds, std::function<void()> fn) {
    if (fn)
        MainScheduler::instance().add(seconds, std::move(fn));
}

void asyncAfter(double seconds, QObject* context, std::function<void()> fn) {
    QPointer<QObject> guard(context);
    asyncAfter(seconds, [guard, fn = std::move(fn)] {
        if (guard)
            fn();
    });
}

void asyncAfter(double seconds, const WorkItem::Ptr& item) {
    asyncAfter(seconds, [item] { item->perform(); });
}

int pendingDelayedCountForTesting() { return MainScheduler::instance().pending(); }

}  // namespace MainQueue

// ---- WorkSlot ------------------------------------------------------------------------------

WorkItem::Ptr WorkSlot::schedule(double delaySeconds, std::function<void()> fn) {
    auto item = WorkItem::create(std::move(fn));
    {
        std::lock_guard lock(mutex_);
        if (item_)
            item_->cancel();
        item_ = item;
        ++generation_;
    }
    MainQueue::asyncAfter(delaySeconds, item);
    return item;
}

void WorkSlot::cancel() {
    std::lock_guard lock(mutex_);
    if (item_)
        item_->cancel();
    item_.reset();
}

bool WorkSlot::isPending() const {
    std::lock_guard lock(mutex_);
    return item_ && !item_->isCancelled() && !item_->hasRun();
}

// ---- SerialQueue ---------------------------------------------------------------------------

SerialQueue::SerialQueue(const QString& name, Qos qos) : name_(name), qos_(qos), pool_(std::make_unique<QThreadPool>()) {
    pool_->setObjectName(name);
    pool_->setMaxThreadCount(1);
    pool_->setThreadPriority(threadPriority(qos));
}

SerialQueue::~SerialQueue() { pool_->waitForDone(); }

void SerialQueue::async(std::function<void()> fn) {
    if (fn)
        pool_->start(atQos(qos_, std::move(fn)));
}

void SerialQueue::async(const WorkItem::Ptr& item) {
    async([item] { item->perform(); });
}

void SerialQueue::sync(std::function<void()> fn) {
    QSemaphore done;
    async([&] {
        fn();
        done.release();
    });
    done.acquire();
}

void SerialQueue::waitForIdle() { pool_->waitForDone(); }

// ---- ConcurrentQueue -----------------------------------------------------------------------

ConcurrentQueue& ConcurrentQueue::global(Qos qos) {
    static ConcurrentQueue* queues[] = {
        new ConcurrentQueue(QThreadPool::globalInstance(), Qos::background),
        new ConcurrentQueue(QThreadPool::globalInstance(), Qos::utility),
        new ConcurrentQueue(QThreadPool::globalInstance(), Qos::defaultQos),
        new ConcurrentQueue(QThreadPool::globalInstance(), Qos::userInitiated),
        new ConcurrentQueue(QThreadPool::globalInstance(), Qos::userInteractive),
    };
    return *queues[static_cast<int>(qos)];
}

ConcurrentQueue::ConcurrentQueue(QThreadPool* shared, Qos qos) : name_(QStringLiteral("global")), qos_(qos), pool_(shared) {}

ConcurrentQueue::ConcurrentQueue(const QString& name, int maxConcurrency, Qos qos)
    : name_(name), qos_(qos), owned_(std::make_unique<QThreadPool>()) {
    pool_ = owned_.get();
    pool_->setObjectName(name);
    pool_->setThreadPriority(threadPriority(qos));
    if (maxConcurrency > 0)
        pool_->setMaxThreadCount(maxConcurrency);
}

ConcurrentQueue::~ConcurrentQueue() {
    if (owned_)
        owned_->waitForDone();
}

void ConcurrentQueue::async(std::function<void()> fn) {
    if (!fn) return;
    if (owned_) fn = atQos(qos_, std::move(fn));
    pool_->start(std::move(fn), poolPriority(qos_));
}

void ConcurrentQueue::setMaxConcurrency(int n) {
    if (owned_ && n > 0)
        owned_->setMaxThreadCount(n);
}

void ConcurrentQueue::waitForIdle() { pool_->waitForDone(); }
