#include "grid/GridScrollThrottle.h"

void GridScrollThrottle::request(bool keyRepeat) {
    const double now = Clock::current().now();
    if (!keyRepeat || now - lastFire_ >= interval) {
        if (scroll_()) lastFire_ = now;
        trailing_.cancel();
        return;
    }
    // The slot cancels the previous held-back request; the one kept reads the focus when it runs.
    trailing_.schedule(interval, [this] {
        if (scroll_()) lastFire_ = Clock::current().now();
    });
}
