#pragma once

#include "platform/WorkQueue.h"

#include <functional>
#include <limits>

// Scrolls to the focus during a held navigation key at most once per interval; a request held
// back is replaced by one trailing scroll an interval later, to wherever the focus is by then.
// Without key repeat every request scrolls at once. Main thread; times from Clock::current().
class GridScrollThrottle {
public:
    static constexpr double interval = 0.1;

    // `scroll` brings the current focus into view; false when there is no focus to show.
    explicit GridScrollThrottle(std::function<bool()> scroll) : scroll_(std::move(scroll)) {}

    // One request to show the focus; `keyRepeat`: a navigation key repeats now.
    void request(bool keyRepeat);
    // Drops a waiting trailing scroll.
    void cancel() { trailing_.cancel(); }
    bool hasTrailing() const { return trailing_.isPending(); }
    double lastFire() const { return lastFire_; }

private:
    std::function<bool()> scroll_;
    double lastFire_ = -std::numeric_limits<double>::infinity();
    WorkSlot trailing_;
};
