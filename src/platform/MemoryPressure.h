#pragma once

#include <functional>
#include <memory>

// The machine's memory-pressure events. The application hears the kernel's (PSI triggers on
// /proc/pressure/memory: a stall of 150 ms within 2 s of some task is a warning, of every task
// critical). A test program switches to a source of its own before anything listens, so that a busy
// machine never empties a test's caches, and raises events itself when a test means to.
namespace MemoryPressure {

struct Event {
    bool warning = false;
    bool critical = false;
};
// Called on a thread of the source's own (the test source: on the thread that raises).
using Listener = std::function<void(Event)>;

// Delivery to one listener; destroying it ends delivery, after a call under way has returned.
class Subscription {
public:
    virtual ~Subscription() = default;
};

// Listens to the current source; nullptr when it has no events to give (a kernel without PSI).
std::unique_ptr<Subscription> subscribe(Listener listener);
// Listens to the kernel's, whichever source is current; nullptr without PSI.
std::unique_ptr<Subscription> subscribeToKernel(Listener listener);

// Every later subscription listens to the test source instead of the kernel.
void useTestSource();
bool usesTestSourceForTesting();
// Delivers `event` to every listener of the test source; nothing when the kernel's is in use.
void raiseEventForTesting(Event event);

}  // namespace MemoryPressure
