#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include "support/FakeUDisks.h"
#include "support/SetupTools.h"

#include <QDBusConnection>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using FakeUDisksBus::PrivateBus;
using FakeUDisksBus::kBlockPath;
using FakeUDisksBus::kDrivePath;

VolumeEject::Result ejectAndWait(const QString& mountPoint, const QDBusConnection& bus) {
    std::optional<VolumeEject::Result> result;
    QObject context;
    VolumeEject::ejectAsync(mountPoint, &context, [&](const VolumeEject::Result& r) { result = r; }, bus);
    QTest::qWaitFor([&] { return result.has_value(); }, 10000);
    return result.value_or(VolumeEject::Result{false, QStringLiteral("timed out")});
}

}  // namespace

TEST(Volumes, RootsAreDirectChildrenOfTheMountParentsInCodePointOrder) {
    struct Case {
        QStringList mounts;
        QStringList roots;
    };
    const QList<Case> cases = {
        {{"/media/me/b", "/media/me/A", "/media/me/a"}, {"/media/me/A", "/media/me/a", "/media/me/b"}},
        {{"/media/me/.hidden", "/run/media/me/CARD", "/mnt/nas"}, {"/run/media/me/CARD", "/mnt/nas"}},
        // Not volume roots: the system disk, deeper mounts, other users' mounts, the parents.
        {{"/", "/boot/efi", "/media/me/a/b", "/media/other/X", "/media/me", "/mnt"}, {}},
        {{"/media/me/X/", "/media/me/X"}, {"/media/me/X"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Volumes::rootsFrom(c.mounts, "me"), c.roots) << c.mounts.join(' ').toStdString();
}

TEST(Volumes, UserAndHomeComeFromThePasswordDatabase) {
    EXPECT_FALSE(Volumes::userName().isEmpty());
    EXPECT_TRUE(QDir::isAbsolutePath(Volumes::homePath()));
}

TEST(Volumes, PollingReportsMountsAndUnmountsWithoutABus) {
    QStringList roots = {"/media/me/A"};
    VolumeMonitor::Options options{.bus = QDBusConnection(QStringLiteral("no-such-bus")),
                                   .roots = [&] { return roots; },
                                   .pollIntervalMs = 20};
    VolumeMonitor monitor(options);
    EXPECT_FALSE(monitor.watchesUDisks());
    QSignalSpy mounted(&monitor, &VolumeMonitor::mounted);
    QSignalSpy unmounted(&monitor, &VolumeMonitor::unmounted);
    roots = {"/media/me/CARD"};
    ASSERT_TRUE(mounted.wait(2000));
    EXPECT_EQ(mounted.first().first().toString(), "/media/me/CARD");
    ASSERT_TRUE(unmounted.count() == 1 || unmounted.wait(1000));
    EXPECT_EQ(unmounted.first().first().toString(), "/media/me/A");
}

TEST(Volumes, UDisksSignalsTriggerARescan) {
    PrivateBus bus;
    REQUIRE_INSTALLED(bus.ok(), "dbus-daemon");
    QStringList roots;
    VolumeMonitor monitor({.bus = bus.client(), .roots = [&] { return roots; }, .pollIntervalMs = 2000});
    ASSERT_TRUE(monitor.watchesUDisks());
    QSignalSpy mounted(&monitor, &VolumeMonitor::mounted);
    roots = {"/media/me/CARD"};
    bus.emitMountChange();
    ASSERT_TRUE(mounted.wait(3000));
    EXPECT_EQ(mounted.first().first().toString(), "/media/me/CARD");
}

TEST(Volumes, EjectUnmountsThenPowersTheDriveOff) {
    PrivateBus bus;
    REQUIRE_INSTALLED(bus.ok(), "dbus-daemon");
    const VolumeEject::Result result = ejectAndWait("/media/me/CARD", bus.client());
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(bus.fake.calls, (QStringList{"/org/freedesktop/UDisks2 GetManagedObjects", kBlockPath + " Unmount",
                                           kDrivePath + " PowerOff"}));
}

TEST(Volumes, EjectFallsBackToEjectWhenTheDriveCannotPowerOff) {
    PrivateBus bus;
    REQUIRE_INSTALLED(bus.ok(), "dbus-daemon");
    bus.fake.canPowerOff = false;
    EXPECT_TRUE(ejectAndWait("/media/me/CARD", bus.client()).ok);
    EXPECT_EQ(bus.fake.calls.last(), kDrivePath + " Eject");
}

TEST(Volumes, EjectReportsTheDaemonsOwnErrorAndStopsThere) {
    PrivateBus bus;
    REQUIRE_INSTALLED(bus.ok(), "dbus-daemon");
    bus.fake.unmountError = "Error unmounting /dev/sdb1: target is busy";
    const VolumeEject::Result busy = ejectAndWait("/media/me/CARD", bus.client());
    EXPECT_FALSE(busy.ok);
    EXPECT_EQ(busy.error, "Error unmounting /dev/sdb1: target is busy");
    EXPECT_FALSE(bus.fake.calls.join(',').contains("PowerOff"));

    const VolumeEject::Result unknown = ejectAndWait("/media/me/OTHER", bus.client());
    EXPECT_FALSE(unknown.ok);
    EXPECT_FALSE(unknown.error.isEmpty());
}
