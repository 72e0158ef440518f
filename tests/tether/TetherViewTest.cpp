// The tethering screen with a camera bus held in memory: browsing follows the screen, the
// sections follow the connection, the battery buckets, the name template, the stepper, the
// Return key, and the preview that keeps the last photo.
#include "FakeCamera.h"
#include "app/ShellTestSupport.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "tether/TetherService.h"
#include "tether/TetherComingSoonView.h"
#include "tether/TetherView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/QSpontaneKeyEvent>
#include <QVBoxLayout>

#include "model/AppTheme.h"

namespace {

struct Screen {
    QTemporaryDir dir;
    std::shared_ptr<FakeCameraState> bus = std::make_shared<FakeCameraState>();
    UserDefaults defaults{dir.filePath("defaults.json")};
    PhotoStore store;
    TetherView* view = nullptr;
    QWidget window;

    Screen() {
        auto service = std::make_unique<TetherService>(std::make_unique<FakeBackend>(bus), &defaults);
        service->browseInterval = 0.05;
        service->setOutputFolder(dir.filePath("out"));
        view = new TetherView(store, std::move(service), &window);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(view);
        window.resize(1100, 760);
    }
    TetherService& tether() { return view->tether(); }
    QString text(const char* name) { return view->findChild<QLabel*>(name)->text(); }
    bool shown(const char* name) { return view->findChild<QWidget*>(name)->isVisibleTo(view); }
};

}  // namespace

TEST(TetherView, BatteryBuckets) {
    const std::pair<int, const char*> table[] = {{100, "battery.100"}, {76, "battery.100"}, {75, "battery.75"},
                                                 {51, "battery.75"},   {50, "battery.50"},  {26, "battery.50"},
                                                 {25, "battery.25"},   {1, "battery.25"},   {0, "battery.0"},
                                                 {101, "battery.0"},   {-5, "battery.0"}};
    for (const auto& [level, symbol] : table) EXPECT_EQ(TetherView::batterySymbol(level), symbol) << level;
}

TEST(TetherView, FollowsTheConnectionAndTheCamera) {
    Screen s;
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    // Opening starts browsing once: searching, warning colour, pulsing ring.
    EXPECT_TRUE(s.tether().isActive());
    EXPECT_EQ(s.text("tetherStatusTitle"), "카메라 검색 중");
    EXPECT_EQ(s.view->statusColor(), AppTheme::warning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.view->pulseScale() != 1.0; }, 5000));  // the ring moves
    EXPECT_FALSE(s.shown("tetherCameraInfo"));
    EXPECT_FALSE(s.shown("tetherHelpBanner"));
    EXPECT_FALSE(s.shown("tetherShutterSection"));

    // A camera without a remote shutter: information and the help banner, no shutter.
    s.bus->addDevice("Transfer Mode Body", "usb:001", CameraCapabilities{}, 76);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.tether().isConnected(); }, 5000));
    EXPECT_EQ(s.text("tetherStatusTitle"), "연결됨");
    EXPECT_EQ(s.view->statusColor(), AppTheme::success());
    EXPECT_TRUE(s.shown("tetherCameraInfo"));
    EXPECT_TRUE(s.shown("tetherHelpBanner"));
    QStringList help;
    auto* banner = s.view->findChild<QWidget*>("tetherHelpBanner");
    const auto brands = banner->findChildren<QLabel*>("helpBrand");
    const auto steps = banner->findChildren<QLabel*>("helpSteps");
    ASSERT_EQ(brands.size(), steps.size());
    for (qsizetype i = 0; i < brands.size(); ++i) help << brands[i]->text() + " | " + steps[i]->text();
    EXPECT_EQ(help, (QStringList{"Sony | 메뉴 → 네트워크 → USB 연결 → PC Remote",
                                 "Canon | MENU → Communication → 통신 방식 → EOS Utility",
                                 "Nikon | SETUP → USB → MTP/PTP → Camera Control",
                                 "Fujifilm | MENU → CONNECT → USB → PC Shoot"}));
    EXPECT_FALSE(s.shown("tetherShutterSection"));
    EXPECT_EQ(s.text("tetherModel"), "Transfer Mode Body");
    EXPECT_EQ(s.text("tetherBattery"), "76%");
    EXPECT_EQ(s.view->findChild<QLabel*>("tetherBattery")->parentWidget()->findChild<QLabel*>("infoIcon")
                  ->property("symbol").toString(),
              "battery.100");
    // Return does nothing without the shutter section.
    QTest::keyClick(s.view, Qt::Key_Return);
    s.tether().waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.bus->triggerCalls, 0);

    // Leaving the screen stops browsing; coming back starts it again.
    s.window.hide();
    EXPECT_FALSE(s.tether().isActive());
    EXPECT_EQ(s.text("tetherStatusTitle"), "연결 끊김");
    s.bus->removeDevice("usb:001");
    CameraCapabilities caps = shootingCaps();
    s.bus->addDevice("Shooting Body", "usb:002", caps, std::nullopt);
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.tether().isConnected(); }, 5000));
    EXPECT_TRUE(s.shown("tetherShutterSection"));
    EXPECT_FALSE(s.shown("tetherHelpBanner"));
    EXPECT_FALSE(s.shown("tetherBatteryRow"));  // no level, no row

    // Return fires the shutter; the frame arrives in the preview and the counters.
    s.view->activateWindow();
    s.view->setFocus();
    QTest::keyClick(s.view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.tether().captureCount() == 1; }, 5000));
    EXPECT_EQ(s.text("tetherCaptureCount"), "1");
    EXPECT_EQ(s.text("tetherLatestName"), "IMG_9001.JPG");

    // Return held down: one frame per press, whether the repeats come flagged or as X sends them
    // (a release and a press with one timestamp each, unflagged).
    int frames = 1;
    quint64 time = 3'000'000;
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged ? "repeats flagged" : "repeats as X sends them");
        const auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, Qt::Key_Return, Qt::NoModifier, flagged ? 0 : 36, 0, 0, QStringLiteral("\r"), repeat && flagged);
            e.setTimestamp(time);
            QSpontaneKeyEvent::setSpontaneous(&e);
            qApp->notify(s.view, &e);
        };
        send(QEvent::KeyPress, false);
        time += 500;
        for (int i = 0; i < 10; ++i, time += 33) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
        time += 1000;
        ++frames;
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.tether().captureCount() == frames; }, 5000));
        s.tether().waitForIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(s.tether().captureCount(), frames);
        EXPECT_EQ(s.bus->triggerCalls, frames);
    }
}

TEST(TetherView, EntryCardShrinksWithANarrowWindow) {
    PhotoStore store;
    TetherComingSoonView entry(store);
    entry.resize(1000, 760);
    entry.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&entry));
    QWidget* card = entry.findChild<QWidget*>("comingSoonCard");
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->width() == TetherComingSoonView::cardMaxWidth; }, 5000)) << card->width();
    EXPECT_NEAR(card->geometry().center().x(), entry.width() / 2, 2);
    entry.resize(360, 760);
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->width() < 360; }, 5000)) << card->width();
    EXPECT_GT(card->width(), 200);
}

TEST(TetherView, NameTemplateAndStepper) {
    Screen s;
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    EXPECT_FALSE(s.shown("tetherSample"));
    EXPECT_FALSE(s.shown("tetherExample"));
    auto* prefix = s.view->findChild<QLineEdit*>("tetherPrefix");
    prefix->setFocus();
    QTest::keyClicks(prefix, "TEST_");
    EXPECT_EQ(s.tether().filenamePrefix(), "TEST_");
    EXPECT_EQ(s.defaults.string(TetherService::filenamePrefixKey), "TEST_");
    auto* stepper = s.view->findChild<QSpinBox*>("tetherSequence");
    stepper->setValue(7);
    EXPECT_EQ(s.tether().sequenceNumber(), 7);
    EXPECT_TRUE(s.shown("tetherSample"));
    EXPECT_EQ(s.text("tetherSample"), "TEST_0007");
    EXPECT_EQ(s.text("tetherExample"), "예: IMG_1234.CR3 → TEST_0007.CR3");

    stepper->setValue(0);
    EXPECT_EQ(s.tether().sequenceNumber(), 1);
    stepper->setValue(200000);
    EXPECT_EQ(s.tether().sequenceNumber(), 99999);
    s.view->findChild<QPushButton*>("tetherResetSequence")->click();
    EXPECT_EQ(s.tether().sequenceNumber(), 1);
    EXPECT_EQ(stepper->value(), 1);
    EXPECT_EQ(s.text("tetherFolderName"), "out");
}

TEST(TetherView, PreviewKeepsTheLastPhotoAfterTheCameraLeaves) {
    Screen s;
    s.tether().setFilenamePrefix("TEST_");
    s.tether().setSequenceNumber(7);
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    s.bus->addDevice("Shooting Body", "usb:001", shootingCaps(), 64);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.tether().isConnected(); }, 5000));
    s.bus->putFile("usb:001", "/DCIM/100/IMG_0001.JPG",
                   Fixtures::encodeJpeg(Fixtures::makeImage(QSize(600, 400), Fixtures::Content::gradient)), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->previewImage().isNull(); }, 5000));
    EXPECT_EQ(s.text("tetherLatestName"), "TEST_0007.JPG");
    ShellTest::shoot(&s.window, "tethering-screen");

    s.bus->removeDevice("usb:001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.tether().isConnected(); }, 5000));
    EXPECT_FALSE(s.view->previewImage().isNull());
}
