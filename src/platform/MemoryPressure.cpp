#include "platform/MemoryPressure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace MemoryPressure {

namespace {

// Two-second windows are what the kernel allows unprivileged processes.
constexpr char kWarningTrigger[] = "some 150000 2000000";
constexpr char kCriticalTrigger[] = "full 150000 2000000";

int openPsiTrigger(const char* trigger) {
    const int fd = ::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::write(fd, trigger, std::strlen(trigger) + 1) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The kernel's triggers, polled on a thread together with an eventfd that stops it.
class KernelSubscription final : public Subscription {
public:
    KernelSubscription(int warnFd, int critFd, int wakeFd, Listener listener) : wakeFd_(wakeFd) {
        thread_ = std::thread([warnFd, critFd, wakeFd, listener = std::move(listener)] {
            for (;;) {
                pollfd fds[3] = {{warnFd, POLLPRI, 0}, {critFd, POLLPRI, 0}, {wakeFd, POLLIN, 0}};
                const int n = ::poll(fds, 3, -1);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                if (fds[2].revents)
                    break;  // stop requested
                if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL))
                    break;  // the kernel dropped the monitor
                Event event;
                event.warning = fds[0].revents & POLLPRI;
                event.critical = fds[1].revents & POLLPRI;
                listener(event);
            }
            ::close(warnFd);
            ::close(critFd);
        });
    }
    ~KernelSubscription() override {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof(one));
        thread_.join();
        ::close(wakeFd_);
    }

private:
    int wakeFd_;
    std::thread thread_;
};

// The test source: listeners by id, called under the lock so that none runs after its
// subscription is gone.
struct TestSource {
    std::mutex mutex;
    std::map<int, Listener> listeners;
    int nextId = 1;
};

// Never destroyed: subscriptions held by process-wide objects end after static destruction began.
TestSource& testSource() {
    static TestSource* source = new TestSource;
    return *source;
}

std::atomic<bool> testSourceInUse{false};

class TestSubscription final : public Subscription {
public:
    explicit TestSubscription(Listener listener) {
        TestSource& s = testSource();
        std::lock_guard lock(s.mutex);
        id_ = s.nextId++;
        s.listeners.emplace(id_, std::move(listener));
    }
    ~TestSubscription() override {
        TestSource& s = testSource();
        std::lock_guard lock(s.mutex);
        s.listeners.erase(id_);
    }

private:
    int id_ = 0;
};

}  // namespace

std::unique_ptr<Subscription> subscribe(Listener listener) {
    if (listener && testSourceInUse.load())
        return std::make_unique<TestSubscription>(std::move(listener));
    return subscribeToKernel(std::move(listener));
}

std::unique_ptr<Subscription> subscribeToKernel(Listener listener) {
    if (!listener)
        return nullptr;
    const int warnFd = openPsiTrigger(kWarningTrigger);
    const int critFd = warnFd >= 0 ? openPsiTrigger(kCriticalTrigger) : -1;
    const int wakeFd = critFd >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (wakeFd < 0) {
        for (int fd : {warnFd, critFd}) {
            if (fd >= 0)
                ::close(fd);
        }
        return nullptr;
    }
    return std::make_unique<KernelSubscription>(warnFd, critFd, wakeFd, std::move(listener));
}

void useTestSource() { testSourceInUse.store(true); }

bool usesTestSourceForTesting() { return testSourceInUse.load(); }

void raiseEventForTesting(Event event) {
    if (!testSourceInUse.load())
        return;
    TestSource& s = testSource();
    std::lock_guard lock(s.mutex);
    for (const auto& [id, listener] : s.listeners)
        listener(event);
}

}  // namespace MemoryPressure
