#include "platform/MemoryPressure.h"
#include "support/MachineState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <vector>

namespace {

using MemoryPressure::Event;

QString seen(const std::vector<Event>& events) {
    QString out;
    for (const Event& e : events) out += e.critical ? QLatin1Char('C') : e.warning ? QLatin1Char('W') : QLatin1Char('-');
    return out;
}

}  // namespace

// A test program hears only what its tests raise: every listener in turn, none once it has gone.
TEST(MemoryPressure, TheTestSourceReachesEachListenerWhileItListens) {
    ASSERT_TRUE(MemoryPressure::usesTestSourceForTesting());
    std::vector<Event> first, second;
    auto a = MemoryPressure::subscribe([&](Event e) { first.push_back(e); });
    auto b = MemoryPressure::subscribe([&](Event e) { second.push_back(e); });
    ASSERT_TRUE(a && b);
    EXPECT_EQ(MachineState::pressureMonitorsOpen(QCoreApplication::applicationPid()), 0);
    MemoryPressure::raiseEventForTesting({.warning = true});
    a.reset();
    MemoryPressure::raiseEventForTesting({.warning = true, .critical = true});
    EXPECT_EQ(seen(first), QStringLiteral("W"));
    EXPECT_EQ(seen(second), QStringLiteral("WC"));
}

// The kernel's monitors, where the kernel offers them to this user: two triggers while listening,
// none once the listener has gone (and it goes at once, without waiting for an event).
TEST(MemoryPressure, TheKernelsMonitorsCloseWithTheirListener) {
    const qint64 self = QCoreApplication::applicationPid();
    auto kernel = MemoryPressure::subscribeToKernel([](Event) {});
    if (!QFileInfo(QStringLiteral("/proc/pressure/memory")).isWritable()) {
        EXPECT_EQ(kernel, nullptr);
        return;
    }
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(MachineState::pressureMonitorsOpen(self), 2);
    kernel.reset();
    EXPECT_EQ(MachineState::pressureMonitorsOpen(self), 0);
}
