#include "preview-pipeline/PreviewPrefetchPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Two neighbours that end together: the counts reach the listener one at a time and in order, so
// the last one it hears is 0 (a stale 1 kept the quiet-moment disk copies and the thumbnail
// loader's lent core waiting for ever); waitForIdle returns only once that has been heard.
TEST(PreviewPrefetchPool, TheLastRunningCountHeardIsTheCountNow) {
    std::mutex m;
    std::condition_variable cv;
    bool letA = false, letB = false, aEnded = false, bEnded = false;
    QList<int> heard;
    std::atomic<bool> heldOnce{false};
    const auto waitUntil = [&](std::unique_lock<std::mutex>& l, const bool& flag) {
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return flag; });
    };

    PreviewPrefetchPool pool(2, [&](int running) {
        std::unique_lock l(m);
        // The report A's end makes: B ends meanwhile and reports too, if it can.
        if (aEnded && !bEnded && !heldOnce.exchange(true)) {
            letB = true;
            cv.notify_all();
            EXPECT_TRUE(waitUntil(l, bEnded));
        }
        heard << running;
        cv.notify_all();
    });
    const auto task = [&](bool* let, bool* ended) {
        return [&, let, ended](const PreviewPrefetchPool::IsCancelled&) {
            std::unique_lock l(m);
            EXPECT_TRUE(waitUntil(l, *let));
            *ended = true;
            cv.notify_all();
        };
    };
    pool.submit({{QStringLiteral("a"), task(&letA, &aEnded)}, {QStringLiteral("b"), task(&letB, &bEnded)}});
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return heard.size() == 2; }));
        letA = true;
        cv.notify_all();
    }
    pool.waitForIdle();
    std::lock_guard l(m);
    EXPECT_EQ(heard.size(), 4);
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_EQ(heard.last(), 0) << QStringList([&] {
                                      QStringList s;
                                      for (int n : heard) s << QString::number(n);
                                      return s;
                                  }()).join(' ').toStdString();
}
