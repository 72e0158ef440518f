#include "platform/ThreadPriority.h"
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST(WorkQueue, ManualClockFiresDueWorkInTimeOrder) {
    ManualClock clock;
    ScopedClock scoped(clock);
    std::vector<QString> order;
    MainQueue::asyncAfter(0.3, [&] { order.push_back("c"); });
    MainQueue::asyncAfter(0.1, [&] { order.push_back("a"); });
    MainQueue::asyncAfter(0.1, [&] { order.push_back("b"); });  // same time: submission order
    MainQueue::asyncAfter(0.2, [&] {
        order.push_back("d@" + QString::number(clock.now() - 1000.0, 'f', 1));
        MainQueue::asyncAfter(0.05, [&] { order.push_back("e"); });  // timed from 0.2
    });
    clock.advanceForTesting(0.09);
    EXPECT_TRUE(order.empty());
    clock.advanceForTesting(0.16);  // now 0.25
    EXPECT_EQ(order, (std::vector<QString>{"a", "b", "d@0.2", "e"}));
    EXPECT_DOUBLE_EQ(clock.now(), 1000.25);
    clock.advanceForTesting(1);
    EXPECT_EQ(order.back(), "c");
    EXPECT_EQ(MainQueue::pendingDelayedCountForTesting(), 0);
}

TEST(WorkQueue, CancelledItemNeverRunsAndAnItemRunsOnce) {
    ManualClock clock;
    ScopedClock scoped(clock);
    int runs = 0;
    auto cancelled = WorkItem::create([&] { ++runs; });
    MainQueue::asyncAfter(0.1, cancelled);
    cancelled->cancel();
    auto item = WorkItem::create([&] { runs += 10; });
    MainQueue::asyncAfter(0.1, item);
    MainQueue::asyncAfter(0.2, item);
    clock.advanceForTesting(1);
    EXPECT_EQ(runs, 10);
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_FALSE(cancelled->hasRun());
    EXPECT_TRUE(item->hasRun());
    EXPECT_FALSE(item->perform());
}

TEST(WorkQueue, WorkSlotRunsOnlyTheLastOfABurst) {
    ManualClock clock;
    ScopedClock scoped(clock);
    WorkSlot slot;
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) {
        slot.schedule(0.18, [&, i] { ran.push_back(i); });
        clock.advanceForTesting(0.1);  // each trigger comes before the previous one is due
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(slot.isPending());
    clock.advanceForTesting(0.1);
    EXPECT_EQ(ran, std::vector<int>{4});
    EXPECT_FALSE(slot.isPending());
    EXPECT_EQ(slot.generation(), 5u);
}

TEST(WorkQueue, DestroyedSlotCancelsItsWork) {
    ManualClock clock;
    ScopedClock scoped(clock);
    int runs = 0;
    {
        WorkSlot slot;
        slot.schedule(0.1, [&] { ++runs; });
    }
    clock.advanceForTesting(1);
    EXPECT_EQ(runs, 0);
}

TEST(WorkQueue, ContextGoneDropsDelayedAndQueuedWork) {
    ManualClock clock;
    ScopedClock scoped(clock);
    int runs = 0;
    auto* ctx = new QObject;
    MainQueue::asyncAfter(0.1, ctx, [&] { ++runs; });
    MainQueue::async(ctx, [&] { ++runs; });
    delete ctx;
    clock.advanceForTesting(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

TEST(WorkQueue, RealClockDelayedWorkRunsOnMainThreadFromAnyThread) {
    std::atomic<QThread*> ranOn{nullptr};
    std::thread([&] { MainQueue::asyncAfter(0.01, [&] { ranOn = QThread::currentThread(); }); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }, 5000));
    EXPECT_EQ(ranOn.load(), qApp->thread());
}

TEST(WorkQueue, MainQueueAsyncIsNeverInlineAndKeepsOrder) {
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        MainQueue::async([&, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());  // never inline
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(WorkQueue, ProgressFromWorkersNeverStepsBack) {
    std::vector<std::pair<int, int>> seen;
    const auto post = MainQueue::progressOnMain([&](int done, int total) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        seen.push_back({done, total});
    });
    // Workers that counted 1 and 2 may post in the other order.
    std::thread([&] {
        post(2, 3);
        post(1, 3);
        post(3, 3);
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty() && seen.back().first == 3; }, 5000));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 3}, {3, 3}}));
    EXPECT_FALSE(MainQueue::progressOnMain({}));
}

TEST(WorkQueue, SerialQueueRunsOneAtATimeInOrder) {
    SerialQueue queue("com.korvanel.test", Qos::utility);
    std::vector<int> order;  // only touched by queue tasks: a race would show under TSan
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            order.push_back(i);
            --running;
        });
    }
    int seen = 0;
    queue.sync([&] { seen = int(order.size()); });
    EXPECT_EQ(seen, 100);
    EXPECT_EQ(maxRunning.load(), 1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(WorkQueue, ConcurrentQueueRunsEverythingAndObeysItsWidth) {
    ConcurrentQueue queue("com.korvanel.test.loader", 2);
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> done{0};
    const auto runForty = [&] {
        maxRunning = 0;
        done = 0;
        for (int i = 0; i < 40; ++i) {
            queue.async([&] {
                const int now = ++running;
                int prev = maxRunning.load();
                while (now > prev && !maxRunning.compare_exchange_weak(prev, now)) {
                }
                QThread::usleep(200);
                --running;
                ++done;
            });
        }
        queue.waitForIdle();
    };
    runForty();
    EXPECT_EQ(done.load(), 40);
    EXPECT_LE(maxRunning.load(), 2);
    queue.setMaxConcurrency(1);
    runForty();
    EXPECT_EQ(done.load(), 40);
    EXPECT_EQ(maxRunning.load(), 1);

    std::atomic<int> global{0};
    ConcurrentQueue::global(Qos::userInitiated).async([&] { ++global; });
    ConcurrentQueue::global(Qos::background).async([&] { ++global; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return global.load() == 2; }, 5000));
}

// Background and utility work on a queue of its own runs at a lower CPU priority than the work the
// photographer waits for, background work the lowest there is and at the idle I/O class; the queues
// of the work they wait for keep the normal priorities.
TEST(WorkQueue, BackgroundQueuesGiveWayToForegroundWork) {
    struct Seen {
        int nice = -100;
        bool idleIo = false;
    };
    auto seenOn = [](auto& queue) {
        Seen seen;
        QSemaphore done;
        queue.async([&] {
            seen.nice = ThreadPriority::currentNiceForTesting();
            seen.idleIo = ThreadPriority::currentIoIsIdleForTesting();
            done.release();
        });
        done.acquire();
        return seen;
    };
    const int base = ::getpriority(PRIO_PROCESS, 0);
    SerialQueue background(QStringLiteral("test.background"), Qos::background);
    SerialQueue utility(QStringLiteral("test.utility"), Qos::utility);
    SerialQueue foreground(QStringLiteral("test.foreground"), Qos::userInitiated);
    ConcurrentQueue wide(QStringLiteral("test.wide"), 2, Qos::background);
    struct Case {
        const char* name;
        Seen seen;
        int nice;
        bool idleIo;
    };
    const Case cases[] = {{"background", seenOn(background), std::min(base + 10, 19), true},
                          {"utility", seenOn(utility), std::min(base + 5, 19), false},
                          {"foreground", seenOn(foreground), base, false},
                          {"wide background", seenOn(wide), std::min(base + 10, 19), true}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.seen.nice, c.nice) << c.name;
        EXPECT_EQ(c.seen.idleIo, c.idleIo) << c.name;
    }
}

TEST(WorkQueue, GenerationDropsOvertakenResults) {
    Generation gen;
    const auto first = gen.next();
    const auto second = gen.next();
    EXPECT_FALSE(gen.isCurrent(first));
    EXPECT_TRUE(gen.isCurrent(second));
}

TEST(WorkQueue, ChangingTheClockDropsPendingDelayedWork) {
    int runs = 0;
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        MainQueue::asyncAfter(5, [&] { ++runs; });
        EXPECT_EQ(MainQueue::pendingDelayedCountForTesting(), 1);
    }
    EXPECT_EQ(MainQueue::pendingDelayedCountForTesting(), 0);
    EXPECT_EQ(runs, 0);
}
