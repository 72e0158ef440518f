#pragma once

// Dispatch queues and cancellable delayed work, in place of the other platform's dispatch library.
//
//   MainQueue::async(fn)                   run fn on the main thread on a later event-loop turn (FIFO)
//   MainQueue::asyncAfter(seconds, fn)     run fn on the main thread once `seconds` have passed
//   SerialQueue q("com.korvanel.x", Qos::utility); q.async(fn)   one task at a time, in order
//   ConcurrentQueue::global(Qos::userInitiated).async(fn)      shared pool, priority by QoS
//   auto item = WorkItem::create(fn); MainQueue::asyncAfter(0.3, item); item->cancel();
//   WorkSlot slot; slot.schedule(0.3, fn);  // debounce: cancels what the slot held, only the last runs
//
// Every delay is measured on the current Clock. Tests install a ManualClock (ScopedClock) and
// call advanceForTesting(): due main-queue work then runs inside it, in due-time order.
// Every overload that takes a QObject* context drops the work when the context is gone by then.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

// Quality of service: a scheduling hint (pool priority; the threads of a queue of its own run
// background and utility work at a lower CPU priority).
enum class Qos { background, utility, defaultQos, userInitiated, userInteractive };

// ---- clock ---------------------------------------------------------------------------------

// Monotonic time in seconds. Only differences matter.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    // True when delayed work is driven by real timers (false for a ManualClock).
    virtual bool isReal() const { return true; }

    // The clock every delay uses; the real clock unless a test installed another.
    static Clock& current();
    // Installs `clock` (nullptr: back to the real clock) and discards pending delayed main-queue
    // tasks, whose due times belong to the old clock. Tests only; call on the main thread.
    static void setCurrentForTesting(Clock* clock);
};

// Time that moves only when a test says so.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(); }
    bool isReal() const override { return false; }
    // Moves time forward and runs, on the calling (main) thread, every main-queue delayed task
    // that falls due, in order of due time (ties in submission order). During a task now() reads
    // that task's due time, so work it schedules is timed from there.
    void advanceForTesting(double seconds);

private:
    friend class MainScheduler;
    std::atomic<double> now_;
};

// Installs a clock for the lifetime of the guard (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { Clock::setCurrentForTesting(&clock); }
    ~ScopedClock() { Clock::setCurrentForTesting(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// ---- work items ----------------------------------------------------------------------------

// A block of work that can be cancelled before it runs. It runs at most once.
class WorkItem {
public:
    using Ptr = std::shared_ptr<WorkItem>;
    static Ptr create(std::function<void()> fn) { return Ptr(new WorkItem(std::move(fn))); }

    // Thread-safe. A cancelled item that has not started never runs; a running item finishes
    // (long work checks isCancelled() itself).
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    bool hasRun() const { return ran_.load(); }
    // Runs the work unless cancelled or already run. Returns true when it ran.
    bool perform();

private:
    explicit WorkItem(std::function<void()> fn) : fn_(std::move(fn)) {}
    std::function<void()> fn_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ran_{false};
};

// A monotonically increasing counter: a result whose token is no longer current is dropped.
class Generation {
public:
    quint64 next() { return ++value_; }
    quint64 current() const { return value_.load(); }
    bool isCurrent(quint64 token) const { return value_.load() == token; }

private:
    std::atomic<quint64> value_{0};
};

// ---- main queue ----------------------------------------------------------------------------

namespace MainQueue {
bool isMainThread();
void async(std::function<void()> fn);
void async(QObject* context, std::function<void()> fn);
void async(const WorkItem::Ptr& item);
void asyncAfter(double seconds, std::function<void()> fn);
void asyncAfter(double seconds, QObject* context, std::function<void()> fn);
void asyncAfter(double seconds, const WorkItem::Ptr& item);
// Wraps a main-thread progress callback so that worker threads may call it: each count is posted to
// the main thread, and a count that arrives after a higher one is dropped, so progress never steps
// back when workers post out of order.
std::function<void(int, int)> progressOnMain(std::function<void(int, int)> onMain);
// Pending delayed tasks (tests).
int pendingDelayedCountForTesting();
}  // namespace MainQueue

// Holds at most one pending main-queue work item: scheduling cancels the previous one, so only the
// last of a burst runs. Destroying the slot cancels what it holds, so work that captures the
// slot's owner never runs after the owner is gone. Thread-safe.
class WorkSlot {
public:
    WorkSlot() = default;
    ~WorkSlot() { cancel(); }
    WorkSlot(const WorkSlot&) = delete;
    WorkSlot& operator=(const WorkSlot&) = delete;

    WorkItem::Ptr schedule(double delaySeconds, std::function<void()> fn);
    // Cancels the held item (if any) and empties the slot.
    void cancel();
    // True while the held item has neither run nor been cancelled.
    bool isPending() const;
    // How many items were scheduled through this slot.
    quint64 generation() const { return generation_.load(); }

private:
    mutable std::mutex mutex_;
    WorkItem::Ptr item_;
    std::atomic<quint64> generation_{0};
};

// ---- background queues ---------------------------------------------------------------------

// Runs its tasks one at a time, in submission order, on a pool thread. Destroying the queue waits
// for the tasks already submitted.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name, Qos qos = Qos::defaultQos);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return name_; }
    void async(std::function<void()> fn);
    void async(const WorkItem::Ptr& item);
    // Runs fn on the queue and waits for it (never call from a task of the same queue).
    void sync(std::function<void()> fn);
    // Waits until every submitted task has finished (tests, shutdown).
    void waitForIdle();

private:
    QString name_;
    Qos qos_;
    std::unique_ptr<QThreadPool> pool_;
};

// Runs tasks in parallel. global(qos) shares Qt's global pool; a named queue has its own pool
// whose width can change while it runs (an operation queue's maximum concurrent count).
class ConcurrentQueue {
public:
    static ConcurrentQueue& global(Qos qos = Qos::defaultQos);
    explicit ConcurrentQueue(const QString& name, int maxConcurrency = 0 /* 0: ideal thread count */,
                             Qos qos = Qos::defaultQos);
    ~ConcurrentQueue();
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    void async(std::function<void()> fn);
    void setMaxConcurrency(int n);
    void waitForIdle();

private:
    ConcurrentQueue(QThreadPool* shared, Qos qos);
    QString name_;
    Qos qos_;
    QThreadPool* pool_;
    std::unique_ptr<QThreadPool> owned_;
};
