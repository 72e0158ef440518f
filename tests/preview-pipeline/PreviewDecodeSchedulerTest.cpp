#include <gtest/gtest.h>

#include "preview-pipeline/PreviewDecodeScheduler.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace {

// Holds the first task until released, so later requests queue up behind it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    void enterAndWait() {
        std::unique_lock l(m);
        entered = true;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    void waitEntered() {
        std::unique_lock l(m);
        cv.wait(l, [this] { return entered; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

TEST(PreviewDecodeScheduler, NewRequestCancelsQueuedOnesAndFlagsTheRunningOne) {
    PreviewDecodeScheduler scheduler(QStringLiteral("test.decode"));
    Gate gate;
    std::mutex m;
    QStringList ran;
    bool runningSawCancel = false;
    scheduler.schedule([&](const PreviewDecodeScheduler::IsCancelled& cancelled) {
        gate.enterAndWait();
        std::lock_guard l(m);
        ran << "A";
        runningSawCancel = cancelled();
    });
    gate.waitEntered();
    for (const QString name : {"B", "C", "D"}) {
        scheduler.schedule([&, name](const PreviewDecodeScheduler::IsCancelled& cancelled) {
            std::lock_guard l(m);
            ran << name + (cancelled() ? "!" : "");
        });
    }
    gate.release();
    scheduler.waitForIdle();
    EXPECT_EQ(ran, (QStringList{"A", "D"}));
    EXPECT_TRUE(runningSawCancel);
    EXPECT_EQ(scheduler.requestCount(), 4u);
}

TEST(PreviewDecodeScheduler, CancelAllDropsEverythingQueued) {
    PreviewDecodeScheduler scheduler(QStringLiteral("test.decode2"));
    Gate gate;
    std::atomic<int> runs{0};
    scheduler.schedule([&](const PreviewDecodeScheduler::IsCancelled&) {
        gate.enterAndWait();
        ++runs;
    });
    gate.waitEntered();
    scheduler.schedule([&](const PreviewDecodeScheduler::IsCancelled&) { ++runs; });
    scheduler.cancelAll();
    gate.release();
    scheduler.waitForIdle();
    EXPECT_EQ(runs.load(), 1);
    // The scheduler keeps working after a cancel.
    scheduler.schedule([&](const PreviewDecodeScheduler::IsCancelled& c) { runs += c() ? 100 : 1; });
    scheduler.waitForIdle();
    EXPECT_EQ(runs.load(), 2);
}
