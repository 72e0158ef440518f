#include "grid/GridScrollThrottle.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Scrolls recorded with the time and the focus they showed.
struct Recorder {
    ManualClock clock{0.0};
    ScopedClock scoped{clock};
    std::optional<int> focus = 1;
    QList<QPair<double, int>> scrolls;
    GridScrollThrottle throttle{[this] {
        if (!focus) return false;
        scrolls.append({clock.now(), *focus});
        return true;
    }};
    double t0 = clock.now();
    void at(double t) { clock.advanceForTesting(t0 + t - clock.now()); }
};

} // namespace

TEST(GridScrollThrottle, WithoutKeyRepeatEveryRequestScrolls) {
    Recorder r;
    for (double t : {0.0, 0.01, 0.02}) {
        r.at(t);
        r.throttle.request(false);
    }
    EXPECT_EQ(r.scrolls.size(), 3);
    EXPECT_FALSE(r.throttle.hasTrailing());
}

TEST(GridScrollThrottle, KeyRepeatScrollsEveryTenthAndOnceAfterTheBurst) {
    Recorder r;
    // Requests 0.03 s apart: at once at 0 and 0.12; those of 0.03, 0.06 and 0.09 give way; the one
    // of 0.15 runs at 0.25 and shows the focus of that moment.
    for (int i = 0; i <= 5; ++i) {
        r.at(0.03 * i);
        r.focus = 10 + i;
        r.throttle.request(true);
    }
    ASSERT_EQ(r.scrolls.size(), 2);
    EXPECT_NEAR(r.scrolls[0].first, 0.0, 1e-9);
    EXPECT_NEAR(r.scrolls[1].first, 0.12, 1e-9);
    EXPECT_EQ(r.scrolls[1].second, 14);
    EXPECT_TRUE(r.throttle.hasTrailing());
    r.focus = 42;
    r.at(0.249);
    EXPECT_EQ(r.scrolls.size(), 2);
    r.at(0.3);
    ASSERT_EQ(r.scrolls.size(), 3);
    EXPECT_NEAR(r.scrolls[2].first, 0.25, 1e-9);
    EXPECT_EQ(r.scrolls[2].second, 42);
    EXPECT_NEAR(r.throttle.lastFire(), 0.25, 1e-9);
}

TEST(GridScrollThrottle, TrailingScrollWithoutFocusDoesNothing) {
    Recorder r;
    r.throttle.request(true);
    r.at(0.05);
    r.throttle.request(true);
    r.focus.reset();
    r.at(0.5);
    EXPECT_EQ(r.scrolls.size(), 1);
    EXPECT_NEAR(r.throttle.lastFire(), 0.0, 1e-9) << "no scroll, no new time";
    // An immediate request drops a waiting trailing one.
    r.focus = 3;
    r.at(0.55);
    r.throttle.request(true);
    r.at(0.6);
    r.throttle.request(true);
    EXPECT_TRUE(r.throttle.hasTrailing());
    r.at(0.7);
    r.throttle.request(false);
    EXPECT_FALSE(r.throttle.hasTrailing());
}
