// The tether service against a camera bus held in memory: discovery and its status texts, the
// memory-card device kept apart from the camera, polling mode, the shutter, and the transfer
// with its naming, sidecars, pending set, failures and the running number.
#include "FakeCamera.h"
#include "platform/UserDefaults.h"
#include "tether/TetherService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Rig {
    QTemporaryDir dir;
    std::shared_ptr<FakeCameraState> bus = std::make_shared<FakeCameraState>();
    UserDefaults defaults{dir.filePath("defaults.json")};
    std::unique_ptr<TetherService> service;
    QStringList delivered;

    Rig() {
        service = std::make_unique<TetherService>(std::make_unique<FakeBackend>(bus), &defaults);
        service->browseInterval = 0.05;
        service->pollInterval = 0.05;
        service->statusInterval = 0.05;
        service->setOutputFolder(dir.filePath("out"));
        service->onNewPhoto = [this](const QString& path) { delivered << path; };
    }
    ~Rig() {
        if (service->isActive()) service->stopBrowsing();
        service.reset();
    }
    bool waitFor(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, ms); }
    int count(int FakeCameraState::*calls) {
        std::lock_guard g(bus->lock);
        return (*bus).*calls;
    }
    // The camera queue has run what it holds and the main thread has taken in what came back.
    void settle() {
        service->waitForIdle();
        QCoreApplication::processEvents();
    }
    // Two more looks at the bus have been taken in, with all they started: the service has seen
    // the bus as it is now. (A look is started only once the one before it has been handled.)
    bool busSeen() {
        const int at = count(&FakeCameraState::detectCalls);
        const bool seen = waitFor([&] { return count(&FakeCameraState::detectCalls) >= at + 2; });
        settle();
        return seen;
    }
    QString out(const QString& name) const { return dir.filePath("out/" + name); }
};

}  // namespace

TEST(TetherService, SettingsStartFromDefaultsAndAreWrittenOnChange) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    auto bus = std::make_shared<FakeCameraState>();
    {
        TetherService s(std::make_unique<FakeBackend>(bus), &defaults);
        EXPECT_EQ(s.sequenceNumber(), 1);  // missing -> 1
        EXPECT_EQ(s.filenamePrefix(), "");
        EXPECT_EQ(s.outputFolder(), QDir::homePath() + "/Desktop/Korvanel_Tethered");
        EXPECT_EQ(s.statusMessage(), "카메라를 USB로 연결하세요");
        EXPECT_FALSE(defaults.contains(TetherService::sequenceNumberKey));  // restored values not written back
        s.setFilenamePrefix("TEST_");
        s.setSequenceNumber(42);
        s.setOutputFolder(dir.filePath("shots"));
    }
    TetherService again(std::make_unique<FakeBackend>(bus), &defaults);
    EXPECT_EQ(again.filenamePrefix(), "TEST_");
    EXPECT_EQ(again.sequenceNumber(), 42);
    EXPECT_EQ(again.outputFolder(), dir.filePath("shots"));
    defaults.setInteger(TetherService::sequenceNumberKey, 0);
    EXPECT_EQ(TetherService(std::make_unique<FakeBackend>(bus), &defaults).sequenceNumber(), 1);
}

TEST(TetherService, BrowsingFindsOneCameraAndKeepsMemoryCardsApart) {
    Rig r;
    r.bus->openError["usb:009"] = "never opened";  // stays "connecting" so the texts can be read
    r.bus->addDevice("", "usb:009");
    r.service->startBrowsing();
    r.service->startBrowsing();  // once
    EXPECT_TRUE(r.service->isActive());
    ASSERT_TRUE(r.waitFor([&] { return r.service->cameraName() == "카메라"; }));  // a nameless camera
    ASSERT_TRUE(r.waitFor([&] { return r.service->statusMessage().startsWith("세션 열기 실패: never opened"); }));
    EXPECT_FALSE(r.service->isConnected());

    // A second camera is ignored while one is held.
    r.bus->addDevice("Second Body", "usb:010", shootingCaps());
    ASSERT_TRUE(r.busSeen());
    EXPECT_EQ(r.service->cameraName(), "카메라");

    // A memory card (by name, in any case, or a mounted card) never takes the camera's place.
    r.bus->addDevice("Generic SD Card Reader", "usb:011", shootingCaps());
    r.bus->addDevice("Mass Storage Camera", "disk:/media/me/CARD", shootingCaps());
    ASSERT_TRUE(r.busSeen());
    EXPECT_EQ(r.service->cameraName(), "카메라");
    EXPECT_TRUE(r.service->statusMessage().startsWith("세션 열기 실패"));
    EXPECT_TRUE(TetherService::isMemoryCardDevice({"XQD reader", "usb:1", {}}));
    EXPECT_FALSE(TetherService::isMemoryCardDevice({"Canon EOS R5", "usb:1", {}}));

    // The held camera leaves the bus: the next one is found.
    r.bus->removeDevice("usb:009");
    ASSERT_TRUE(r.waitFor([&] { return r.service->isConnected(); }));
    EXPECT_EQ(r.service->cameraName(), "Second Body");
    EXPECT_EQ(r.service->statusMessage(), "Second Body 연결됨 - 촬영 대기 중");

    // The card leaving changes nothing of the camera.
    r.bus->removeDevice("usb:011");
    r.bus->removeDevice("disk:/media/me/CARD");
    ASSERT_TRUE(r.busSeen());
    EXPECT_TRUE(r.service->isConnected());
    EXPECT_EQ(r.service->cameraName(), "Second Body");

    r.service->stopBrowsing();
    EXPECT_FALSE(r.service->isActive());
    EXPECT_FALSE(r.service->isConnected());
    EXPECT_EQ(r.service->cameraName(), "");
    EXPECT_FALSE(r.service->hasStatusTimer());
    EXPECT_EQ(r.service->statusMessage(), "테더링 중지됨");
}

// The screen is left and opened again while a look at the bus is still on its way: what that look
// saw (a camera unplugged meanwhile) never reaches the new session.
TEST(TetherService, ALookAtTheBusFromBeforeAStopIsDropped) {
    Rig r;
    r.bus->addDevice("Body", "usb:001", shootingCaps());
    r.service->startBrowsing();
    r.service->waitForIdle();  // the look ran; its answer waits on this thread
    r.service->stopBrowsing();
    r.bus->removeDevice("usb:001");
    r.service->startBrowsing();
    ASSERT_TRUE(r.busSeen());
    EXPECT_EQ(r.count(&FakeCameraState::openCalls), 0);
    EXPECT_FALSE(r.service->isConnected());
    EXPECT_EQ(r.service->cameraName(), "");

    // The camera plugged in again is found as ever.
    r.bus->addDevice("Body", "usb:001", shootingCaps());
    ASSERT_TRUE(r.waitFor([&] { return r.service->isConnected(); }));
    EXPECT_EQ(r.service->cameraName(), "Body");
}

TEST(TetherService, CapabilitiesDecideShutterPollingAndTexts) {
    {
        Rig r;
        r.bus->addDevice("PTP Body", "usb:001", ptpOnlyCaps(), 80);
        r.service->startBrowsing();
        ASSERT_TRUE(r.waitFor([&] { return r.service->isConnected(); }));
        EXPECT_EQ(r.service->statusMessage(), "Sony PC Remote 감지 — 폴링 모드로 촬영 감지 중 (2초 간격)");
        EXPECT_TRUE(r.service->isPolling());
        EXPECT_FALSE(r.service->canTriggerShutter());
        EXPECT_EQ(r.service->batteryLevel(), 80);
        r.service->triggerShutter();
        EXPECT_EQ(r.service->statusMessage(), "이 카메라는 원격 촬영을 지원하지 않습니다");

        // Polling: files present at the session's start are not new; a file added later is.
        r.bus->putFile("usb:001", "/DCIM/100/IMG_0100.JPG", "polled", false);
        ASSERT_TRUE(r.waitFor([&] { return r.delivered.size() == 1; }));
        EXPECT_EQ(r.delivered.first(), r.out("IMG_0100.JPG"));

        // Battery is published again only when it changes: two readings of the same level publish
        // nothing; a new level is published.
        QSignalSpy spy(r.service.get(), &TetherService::changed);
        const int read = r.count(&FakeCameraState::batteryCalls);
        ASSERT_TRUE(r.waitFor([&] { return r.count(&FakeCameraState::batteryCalls) >= read + 2; }));
        r.settle();
        EXPECT_EQ(spy.count(), 0);
        r.bus->setBattery("usb:001", 40);
        ASSERT_TRUE(r.waitFor([&] { return r.service->batteryLevel() == 40; }));
        EXPECT_GT(spy.count(), 0);
    }
    {
        Rig r;
        CameraCapabilities none;
        r.bus->addDevice("Mass Storage Mode", "usb:002", none);
        r.service->startBrowsing();
        ASSERT_TRUE(r.waitFor([&] { return r.service->isConnected(); }));
        EXPECT_EQ(r.service->statusMessage(), "카메라가 촬영 이벤트를 지원하지 않는 모드입니다 — USB 모드 확인");
        EXPECT_FALSE(r.service->isPolling());
    }
    {
        Rig r;
        r.service->triggerShutter();
        EXPECT_EQ(r.service->statusMessage(), "카메라가 연결되어 있지 않습니다");
        r.bus->addDevice("Shooting Body", "usb:003", shootingCaps());
        r.service->startBrowsing();
        ASSERT_TRUE(r.waitFor([&] { return r.service->isConnected(); }));
        EXPECT_TRUE(r.service->canTriggerShutter());
        EXPECT_FALSE(r.service->isPolling());
        EXPECT_TRUE(r.service->hasStatusTimer());
        r.service->triggerShutter();
        ASSERT_TRUE(r.waitFor([&] { return r.delivered.size() == 1; }));
        EXPECT_EQ(r.delivered.first(), r.out("IMG_9001.JPG"));
        EXPECT_EQ(r.service->statusMessage(), "촬영 #1: IMG_9001.JPG");
        EXPECT_EQ(r.service->sequenceNumber(), 1);  // no prefix: the number stays
    }
}

TEST(TetherService, TransferNamesFramesInTurnWithTheirSidecars) {
    Rig r;
    r.service->setFilenamePrefix("TEST_");
    r.service->setSequenceNumber(7);
    r.bus->addDevice("Shooting Body", "usb:001", shootingCaps());
    r.service->startBrowsing();
    ASSERT_TRUE(r.waitFor([&] { return r.service->isConnected(); }));

    // Two frames at once, the first with its sidecar on the camera.
    r.bus->putFile("usb:001", "/DCIM/100/IMG_0001.XMP", "xmp of 1", false);
    r.bus->putFile("usb:001", "/DCIM/100/IMG_0001.CR3", "raw 1", true);
    r.bus->putFile("usb:001", "/DCIM/100/IMG_0002.CR3", "raw 2", true);
    ASSERT_TRUE(r.waitFor([&] { return r.delivered.size() == 2; }));
    EXPECT_EQ(r.delivered, (QStringList{r.out("TEST_0007.CR3"), r.out("TEST_0008.CR3")}));
    QFile xmp(r.out("TEST_0007.XMP"));
    ASSERT_TRUE(xmp.open(QIODevice::ReadOnly));
    EXPECT_EQ(xmp.readAll(), "xmp of 1");
    EXPECT_EQ(r.service->sequenceNumber(), 9);
    EXPECT_EQ(r.defaults.integer(TetherService::sequenceNumberKey), 9);
    EXPECT_EQ(r.service->captureCount(), 2);
    EXPECT_EQ(r.service->latestPhotoURL(), r.out("TEST_0008.CR3"));
    EXPECT_EQ(r.service->statusMessage(), "촬영 #2: TEST_0008.CR3");
    // No temporary file is left in the folder.
    EXPECT_EQ(QDir(r.dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // Reported twice while pending: downloaded once.
    const int before = [&] { std::lock_guard g(r.bus->lock); return r.bus->downloadCalls; }();
    r.bus->putFile("usb:001", "/DCIM/100/IMG_0003.JPG", "jpg 3", true);
    r.bus->putFile("usb:001", "/DCIM/100/IMG_0003.JPG", "jpg 3", true);
    ASSERT_TRUE(r.waitFor([&] { return r.delivered.size() >= 3; }));
    r.settle();
    const int after = [&] { std::lock_guard g(r.bus->lock); return r.bus->downloadCalls; }();
    EXPECT_LE(after - before, 2);  // the second report may come after the first finished
    EXPECT_EQ(r.delivered.at(2), r.out("TEST_0009.JPG"));

    // A failed download: its status, and neither the count nor the number moves.
    const int count = r.service->captureCount();
    const qint64 number = r.service->sequenceNumber();
    {
        std::lock_guard g(r.bus->lock);
        r.bus->failDownload.insert("IMG_0004.CR3");
    }
    r.bus->putFile("usb:001", "/DCIM/100/IMG_0004.CR3", "broken", true);
    ASSERT_TRUE(r.waitFor([&] { return r.service->statusMessage() == "다운로드 실패: IMG_0004.CR3"; }));
    EXPECT_EQ(r.service->captureCount(), count);
    EXPECT_EQ(r.service->sequenceNumber(), number);

    // The camera is unplugged: the device-removed path.
    r.bus->removeDevice("usb:001");
    ASSERT_TRUE(r.waitFor([&] { return !r.service->isConnected(); }));
    EXPECT_EQ(r.service->cameraName(), "");
    EXPECT_FALSE(r.service->batteryLevel());
}
