#pragma once

#include "platform/WorkQueue.h"

// The CPU and I/O priority of the calling thread. A lowered thread stays low (an unprivileged
// process cannot raise it again), and the threads it starts inherit its priority: only threads
// that serve one quality of service are lowered.
namespace ThreadPriority {

// Background: nice 10 and the idle I/O class (passes nobody waits for give way to everything else,
// the keys' decodes and other programs alike); utility: nice 5; higher classes are left as they are.
void lowerCurrentThread(Qos qos);
int currentNiceForTesting();
bool currentIoIsIdleForTesting();

}  // namespace ThreadPriority
