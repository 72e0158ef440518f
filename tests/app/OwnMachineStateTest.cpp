// A test sets up every piece of state the application reads of the machine: the memory-pressure
// events come from the test alone (a busy machine's would empty the caches a test reads), and the
// single-instance socket lies in the test's own runtime folder, not one every run of the user
// shares.
#include "AppProcess.h"
#include "ComposedApp.h"
#include "model/MemoryGuardService.h"
#include "platform/MemoryPressure.h"
#include "support/Fixtures.h"
#include "support/MachineState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <memory>
#include <vector>

TEST(OwnMachineState, TheComposedWindowHearsTheTestsMemoryPressureAndNotTheKernels) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(48, 32);
    Fixtures::makeFolder(dir.path(), spec);
    ComposedApp app(dir.path(), 3);
    MemoryGuardService& guard = MemoryGuardService::shared();
    EXPECT_TRUE(guard.pressureEventsAvailableForTesting());
    EXPECT_EQ(MachineState::pressureMonitorsOpen(QCoreApplication::applicationPid()), 0);

    // Main thread; shared, as the guard keeps its observers for good.
    auto heard = std::make_shared<std::vector<MemoryGuardService::Level>>();
    guard.addPressureObserver([heard](MemoryGuardService::Level level) { heard->push_back(level); });
    MemoryPressure::raiseEventForTesting({.warning = true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard->size() == 1; }, 10000));
    EXPECT_EQ(*heard, std::vector<MemoryGuardService::Level>{MemoryGuardService::Level::warning});
}

TEST(OwnMachineState, TheDrivenApplicationKeepsToTheTestsRuntimeFolderAndPressure) {
    AppProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForState([](const QJsonObject& s) { return s.contains(QStringLiteral("folder")); }));
    EXPECT_TRUE(QFileInfo::exists(app.path("runtime") + QStringLiteral("/korvanel.instance")));
    EXPECT_EQ(MachineState::pressureMonitorsOpen(app.process().processId()), 0);
}
