#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

TEST(NotificationCenter, DirectRunsOnPosterAndMainThreadRunsOnMain) {
    NotificationCenter nc;
    QThread* direct = nullptr;
    QThread* main = nullptr;
    std::atomic<int> calls{0};
    nc.addObserver("n", Delivery::Direct, [&](const Notification&) { direct = QThread::currentThread(); ++calls; });
    nc.addObserver("n", Delivery::MainThread, [&](const Notification& n) {
        main = QThread::currentThread();
        EXPECT_EQ(n.object.toString(), QString("/a.jpg"));
        EXPECT_EQ(n.userInfo["k"].toInt(), 7);
        ++calls;
    });
    QThread* worker = nullptr;
    std::thread t([&] {
        worker = QThread::currentThread();
        nc.post("n", QString("/a.jpg"), {{"k", 7}});
    });
    t.join();
    EXPECT_EQ(direct, worker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.load() == 2; }, 5000));
    EXPECT_EQ(main, qApp->thread());
}

TEST(NotificationCenter, MainThreadObserverRunsAtOnceWhenPostedOnMain) {
    NotificationCenter nc;
    int calls = 0;
    nc.addObserver("n", Delivery::MainThread, [&](const Notification&) { ++calls; });
    nc.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, NameAndObjectFilters) {
    NotificationCenter nc;
    QStringList seen;
    nc.addObserver("a", QString("/x"), Delivery::Direct, [&](const Notification& n) { seen << "filtered:" + n.name; });
    nc.addObserver("a", Delivery::Direct, [&](const Notification& n) { seen << "a:" + n.object.toString(); });
    nc.addObserver("", Delivery::Direct, [&](const Notification& n) { seen << "all:" + n.name; });
    nc.post("a", QString("/x"));
    nc.post("a", QString("/y"));
    nc.post("b");
    EXPECT_EQ(seen, QStringList({"filtered:a", "a:/x", "all:a", "a:/y", "all:a", "all:b"}));
}

TEST(NotificationCenter, RemovedObserverGetsNothingNotEvenAQueuedCall) {
    NotificationCenter nc;
    std::atomic<int> calls{0};
    const auto token = nc.addObserver("n", Delivery::MainThread, [&](const Notification&) { ++calls; });
    std::thread([&] { nc.post("n"); }).join();  // queued to the main thread
    nc.removeObserver(token);
    QCoreApplication::processEvents();
    nc.post("n");
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(nc.observerCountForTesting(), 0);
    nc.removeObserver(token);  // twice is harmless
}

TEST(NotificationCenter, ContextDestructionRemovesObserver) {
    NotificationCenter nc;
    int calls = 0;
    auto ctx = std::make_unique<QObject>();
    nc.addObserver("n", Delivery::Direct, [&](const Notification&) { ++calls; }, ctx.get());
    nc.post("n");
    ctx.reset();
    nc.post("n");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(nc.observerCountForTesting(), 0);
}

TEST(NotificationCenter, ObserverMayPostAndRemoveItselfReentrantly) {
    NotificationCenter nc;
    QStringList seen;
    ObserverToken self = 0;
    self = nc.addObserver("first", Delivery::Direct, [&](const Notification&) {
        seen << "first";
        nc.removeObserver(self);
        nc.post("second");
    });
    nc.addObserver("second", Delivery::Direct, [&](const Notification&) { seen << "second"; });
    nc.post("first");
    nc.post("first");
    EXPECT_EQ(seen, QStringList({"first", "second"}));
}
