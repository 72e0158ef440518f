#pragma once

// The moment after which a background result can no longer arrive: for tests that prove something
// did not happen, without a fixed pause.
#include "platform/WorkQueue.h"

#include <QCoreApplication>

namespace BackgroundWork {

// Lets the shared worker pool finish every task and delivers what they posted to the main queue;
// a few rounds, for results that start more work.
inline void finish() {
    for (int round = 0; round < 3; ++round) {
        ConcurrentQueue::global().waitForIdle();
        QCoreApplication::processEvents();
    }
}

}  // namespace BackgroundWork
