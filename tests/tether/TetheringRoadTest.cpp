// Tethering through the composed application: the start screen's card leads to the entry screen
// and back; the tethering screen's intake puts a tethered frame first in the open output folder's
// list with the focus, never into another open folder's list.
#include "FakeCamera.h"
#include "app/ComposedApp.h"
#include "folders/FolderLoader.h"
#include "folders/FolderWatcherService.h"
#include "matching/StartupView.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"
#include "tether/TetherComingSoonView.h"
#include "tether/TetherService.h"
#include "tether/TetherView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

namespace {

QByteArray jpegBytes(QColor color) {
    return Fixtures::encodeJpeg(Fixtures::makeImage(QSize(640, 480), Fixtures::Content::solid, color));
}

// The tethering screen on the application's store, with a camera on a bus held in memory.
struct Tethering {
    std::shared_ptr<FakeCameraState> bus = std::make_shared<FakeCameraState>();
    QTemporaryDir settings;
    UserDefaults defaults{settings.filePath("defaults.json")};
    std::unique_ptr<TetherView> view;

    Tethering(PhotoStore& store, const QString& outputFolder) {
        auto service = std::make_unique<TetherService>(std::make_unique<FakeBackend>(bus), &defaults);
        service->browseInterval = 0.05;
        service->setOutputFolder(outputFolder);
        service->setFilenamePrefix("TEST_");
        service->setSequenceNumber(7);
        view = std::make_unique<TetherView>(store, std::move(service));
        view->resize(1000, 700);
        bus->addDevice("Shooting Body", "usb:001", shootingCaps(), 90);
        view->show();
    }
    bool connected() { return QTest::qWaitFor([&] { return view->tether().isConnected(); }, 5000); }
};

}  // namespace

TEST(TetheringRoad, StartCardOpensTheEntryScreenAndItsBackButtonReturns) {
    ComposedApp app("", 0);
    auto* start = qobject_cast<StartupView*>(app.window.startupScreen());
    ASSERT_NE(start, nullptr);
    start->findChild<QAbstractButton*>("tetheringCard")->click();
    EXPECT_EQ(ShellTest::currentScreen(app.window), app.window.tetheringScreen());
    auto* entry = app.window.tetheringScreen()->findChild<TetherComingSoonView*>();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(app.window.tetheringScreen()->findChild<TetherView*>(), nullptr);  // not presented

    QStringList titles;
    for (QLabel* l : entry->findChildren<QLabel*>("featureTitle")) titles << l->text();
    EXPECT_EQ(titles, (QStringList{"전문 테더링 촬영", "원격 설정 제어", "라이브 뷰", "자동 전송"}));
    QStringList subtitles;
    for (QLabel* l : entry->findChildren<QLabel*>("featureSubtitle")) subtitles << l->text();
    EXPECT_EQ(subtitles, (QStringList{"Sony · Canon · Nikon 공식 SDK 기반", "ISO · 조리개 · 셔터 · WB 실시간 변경",
                                      "HD 실시간 프리뷰 · 초점 확인", "촬영 즉시 앱으로 입력 + 셀렉 바로 시작"}));
    QWidget* card = entry->findChild<QWidget*>("comingSoonCard");
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->width() == TetherComingSoonView::cardMaxWidth; }, 5000)) << card->width();
    EXPECT_NEAR(card->geometry().center().x(), entry->width() / 2, 2);
    ShellTest::shoot(&app.window, "tethering-entry");

    entry->findChild<QAbstractButton*>("comingSoonBack")->click();
    EXPECT_FALSE(app.store().startupMode().has_value());
    EXPECT_EQ(ShellTest::currentScreen(app.window), start);
    start->findChild<QAbstractButton*>("tetheringCard")->click();
    EXPECT_EQ(ShellTest::currentScreen(app.window), app.window.tetheringScreen());
    EXPECT_EQ(app.window.tetheringScreen()->findChild<TetherComingSoonView*>(), entry);
}

TEST(TetheringRoad, AFrameLandsFirstInTheOpenOutputFolderOnly) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    const QString output = dir.filePath("Tethered");
    Fixtures::makeFolder(output, spec);
    ComposedApp app(output, 2);

    Tethering t(app.store(), output);
    ASSERT_TRUE(t.connected());
    t.bus->putFile("usb:001", "/DCIM/100/IMG_0001.JPG", jpegBytes(Qt::darkCyan), true);
    const QString landed = output + "/TEST_0007.JPG";
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photos->first().jpgURL == landed; }, 5000));
    EXPECT_EQ(app.store().photoCount(), 3);
    const PhotoItem& first = app.store().photos->first();
    EXPECT_EQ(first.jpgURL, landed);
    EXPECT_FALSE(first.rawURL);
    EXPECT_EQ(app.store().selectedPhotoID(), first.id);
    EXPECT_EQ(first.fileModDate, QFileInfo(landed).lastModified());
    EXPECT_EQ(first.jpgFileSize, QFileInfo(landed).size());
    EXPECT_EQ(app.shown(0).jpgURL, landed);  // first on screen too (newest first)
    EXPECT_FALSE(t.view->previewImage().isNull());
    // The folder watcher sees the same file later and adds no second entry: once it knows the file,
    // what it reported has been read and taken in.
    FolderWatcherService& watcher = app.parts.folders().folderWatcher();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.knownFilesForTesting().contains(QStringLiteral("TEST_0007.JPG")); }, 10000));
    QCoreApplication::processEvents();
    ConcurrentQueue::global(Qos::userInitiated).waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.store().photoCount(), 3);

    // Another folder open: the next frame is saved, shown in the preview, and not listed there.
    QTemporaryDir other;
    Fixtures::makeFolder(other.filePath("Elsewhere"), spec);
    ASSERT_TRUE(app.open(other.filePath("Elsewhere"), 2));
    const QUuid focus = *app.store().selectedPhotoID();
    t.bus->putFile("usb:001", "/DCIM/100/IMG_0002.JPG", jpegBytes(Qt::darkRed), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.view->tether().captureCount() == 2; }, 5000));
    BackgroundWork::finish();  // the frame's intake has ended
    EXPECT_TRUE(QFileInfo::exists(output + "/TEST_0008.JPG"));
    EXPECT_EQ(app.store().photoCount(), 2);
    EXPECT_EQ(app.store().folderURL(), other.filePath("Elsewhere"));
    EXPECT_EQ(app.store().selectedPhotoID(), focus);
}

TEST(TetheringRoad, WithNoFolderOpenTheOutputFolderBecomesTheStoresFolder) {
    QTemporaryDir dir;
    ComposedApp app("", 0);
    Tethering t(app.store(), dir.filePath("out"));
    ASSERT_TRUE(t.connected());
    t.bus->putFile("usb:001", "/DCIM/100/IMG_0001.JPG", jpegBytes(Qt::darkGreen), true);
    t.bus->putFile("usb:001", "/DCIM/100/MVI_0002.MOV", "not a photo", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.store().photos->isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.view->tether().captureCount() == 2; }, 5000));
    t.view->tether().waitForIdle();
    BackgroundWork::finish();  // the intake of both files has ended
    EXPECT_EQ(app.store().folderURL(), dir.filePath("out"));
    ASSERT_EQ(app.store().photoCount(), 1);  // the video stays out of the list
    EXPECT_EQ(app.store().photos->first().jpgURL, dir.filePath("out/TEST_0007.JPG"));
    EXPECT_EQ(app.store().selectedPhotoID(), app.store().photos->first().id);
}
