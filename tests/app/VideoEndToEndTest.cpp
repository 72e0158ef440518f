// A video in the running window: the preview turns into the player, the video keys act on it,
// markers reach the sidecar, a LUT from the menu colours the picture, a frame is exported, and
// moving to a photo pauses it.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/MainWindow.h"
#include "input/KeyCaptureView.h"
#include "preview/PhotoPreviewView.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "support/VideoFixtures.h"
#include "video/LUTService.h"
#include "video/VideoControlBar.h"
#include "video/VideoMarkerService.h"
#include "video/VideoPlayerManager.h"
#include "video/VideoPlayerView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

QString shotDir() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QUuid idOf(PhotoStore& store, const QString& file) {
    for (const PhotoItem& p : store.photos())
        if (p.jpgURL == file) return p.id;
    return {};
}

double meanGrey(const QImage& image) {
    const QImage small = image.scaled(16, 16).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) sum += qGray(small.pixel(x, y));
    return sum / 256;
}

struct Session {
    explicit Session(const QString& folder) {
        window = std::make_unique<MainWindow>(parts.store(), parts.actions(), parts.views());
        keys = KeyCaptureView::install(window.get(), parts.store(), ActionWiring::install(parts.store(), *window));
        window->resize(1440, 900);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(window->handleDrop({QUrl::fromLocalFile(folder)}));
    }
    VideoPlayerView* player() const {
        for (VideoPlayerView* v : window->findChildren<VideoPlayerView*>())
            if (v->isVisible()) return v;
        return nullptr;
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key(key), mods);
    }
    AppComposition parts;
    std::unique_ptr<MainWindow> window;
    KeyCaptureView* keys = nullptr;
};

TEST(VideoEndToEnd, PlayerKeysMarkersLutExportAndLeaving) {
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("A001_C001.mp4"));
    VideoFixtures::Spec spec;
    spec.width = 640;
    spec.height = 360;
    spec.frames = 90;
    spec.audio = true;
    ASSERT_TRUE(VideoFixtures::write(clip, spec));
    const QString photo = dir.filePath(QStringLiteral("IMG_0001.jpg"));
    ASSERT_TRUE(Fixtures::writeJpeg(photo));
    // A camera-like sample (OpenCV's) for the look of a graded picture, when installed.
    const QString sample = dir.filePath(QStringLiteral("B002_C003.avi"));
    const bool haveSample = !Fixtures::sampleVideo().isEmpty() && QFile::copy(Fixtures::sampleVideo(), sample);
    // An inverting table, picked in the LUT menu's file panel.
    QByteArray cube = "TITLE \"Invert\"\nLUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) cube += QByteArray::number(1 - r) + " " + QByteArray::number(1 - g) + " " + QByteArray::number(1 - b) + "\n";
    const QString cubePath = dir.filePath(QStringLiteral("invert.cube"));
    ASSERT_TRUE(Fixtures::writeText(cubePath, cube));
    LUTService::setOpenPanelForTesting([cubePath] { return cubePath; });
    const QString exported = dir.filePath(QStringLiteral("still.PNG"));
    QString proposed;
    VideoPlayerManager& manager = VideoPlayerManager::shared();
    manager.setSavePanel([&](const QString& p) {
        proposed = p;
        return exported;
    });

    Session app(dir.path());
    PhotoStore& store = app.parts.store();
    QTRY_COMPARE_WITH_TIMEOUT(store.photoCount(), haveSample ? 3 : 2, 10000);
    QTRY_VERIFY(!store.isLoading());
    QTest::qWait(300);
    store.selectPhoto(idOf(store, clip), false, false);
    QTRY_VERIFY_WITH_TIMEOUT(app.player() != nullptr, 5000);
    VideoPlayerView* view = app.player();
    EXPECT_EQ(view->url(), clip);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isReady(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!manager.player().currentFrame().isNull(), 5000);
    EXPECT_EQ(manager.durationText(), QStringLiteral("0:03"));
    VideoControlBar* bar = view->controlBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->markerLine()->isVisible());

    // The scrubber: a press at the middle seeks there, exactly.
    QWidget* scrubber = bar->scrubber();
    QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 2, scrubber->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(manager.currentTime() - 1.5) < 0.05, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(VideoFixtures::frameOfLevel(meanGrey(manager.player().currentFrame())), 45, 5000);

    // I marks IN here; the next-frame button and O mark OUT one frame later.
    app.press(Qt::Key_I);
    EXPECT_TRUE(manager.markers().inSeconds.has_value());
    QTest::mouseClick(bar->nextFrameButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(VideoFixtures::frameOfLevel(meanGrey(manager.player().currentFrame())), 46, 5000);
    app.press(Qt::Key_O);
    ASSERT_TRUE(manager.markers().outSeconds.has_value());
    EXPECT_GT(*manager.markers().outSeconds, *manager.markers().inSeconds);
    EXPECT_TRUE(bar->markerLine()->isVisible());
    EXPECT_TRUE(bar->spanLabel()->isVisible());
    EXPECT_TRUE(QFile::exists(clip + QStringLiteral(".xmp")));

    // The LUT menu's file entry: the picture is inverted and the control reads LUT on.
    bar->lutMenu()->popup(QPoint(0, 0));
    QAction* load = nullptr;
    for (QAction* a : bar->lutMenu()->actions())
        if (a->text() == QStringLiteral("LUT 파일 불러오기...")) load = a;
    ASSERT_NE(load, nullptr);
    bar->lutMenu()->hide();
    const double plain = meanGrey(manager.player().currentFrame());
    load->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(manager.lutApplied(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(meanGrey(manager.player().currentFrame()) - (255 - plain)) < 4, 5000);
    EXPECT_EQ(bar->lutButton()->text(), QStringLiteral("LUT"));
    EXPECT_EQ(manager.recentLUTs().first().name, QStringLiteral("Invert"));
    QTest::qWait(100);
    app.window->grab().toImage().save(shotDir() + QStringLiteral("/video-lut-markers.png"));

    // S exports the exact frame (PNG by the chosen name), without the LUT.
    QSignalSpy exportedSpy(&manager, &VideoPlayerManager::frameExported);
    app.press(Qt::Key_S);
    ASSERT_TRUE(exportedSpy.wait(10000));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("frame_0-01.jpg")));
    QImage still(exported, "PNG");
    ASSERT_FALSE(still.isNull());
    EXPECT_EQ(still.size(), QSize(640, 360));
    EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(still)), 46);

    // L plays; K stops; the speed shown follows.
    app.press(Qt::Key_L);
    EXPECT_EQ(manager.playbackRate(), 1.0f);
    app.press(Qt::Key_L);
    EXPECT_EQ(manager.playbackRate(), 2.0f);
    EXPECT_TRUE(view->currentSpeedBadge().visible);
    EXPECT_EQ(view->currentSpeedBadge().text, QStringLiteral("▶ x2"));
    app.press(Qt::Key_K);
    EXPECT_FALSE(manager.isPlaying());

    // Shift+I goes back to IN; J runs backwards by exact steps (muted) until K.
    const double in = *manager.markers().inSeconds;
    app.press(Qt::Key_I, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(manager.currentTime() - in) < 1e-6, 5000);
    app.press(Qt::Key_J);
    EXPECT_EQ(manager.jklReverseLevel(), 1);
    EXPECT_TRUE(manager.player().isMuted());
    EXPECT_EQ(view->currentSpeedBadge().text, QStringLiteral("◀ x1"));
    QTRY_VERIFY_WITH_TIMEOUT(manager.currentTime() < in - 0.1, 5000);
    app.press(Qt::Key_K);
    EXPECT_EQ(manager.jklReverseLevel(), 0);
    EXPECT_FALSE(manager.player().isMuted());
    // Alt+O clears OUT only.
    app.press(Qt::Key_O, Qt::AltModifier);
    EXPECT_FALSE(manager.markers().outSeconds.has_value());
    EXPECT_TRUE(manager.markers().inSeconds.has_value());

    // X clears both markers and the sidecar goes.
    app.press(Qt::Key_X);
    EXPECT_TRUE(manager.markers().isEmpty());
    EXPECT_FALSE(QFile::exists(clip + QStringLiteral(".xmp")));

    // Space plays; moving to the photo takes the player away and pauses it.
    app.press(Qt::Key_Space);
    EXPECT_EQ(manager.player().rate(), 1.0);
    store.selectPhoto(idOf(store, photo), false, false);
    QTRY_VERIFY(app.player() == nullptr);
    EXPECT_EQ(manager.player().rate(), 0.0);

    // The sample with a warm/teal grade, for the eye.
    if (haveSample) {
        QByteArray grade = "TITLE \"Teal Orange\"\nLUT_3D_SIZE 17\n";
        for (int b = 0; b < 17; ++b)
            for (int g = 0; g < 17; ++g)
                for (int r = 0; r < 17; ++r) {
                    const double R = r / 16.0, G = g / 16.0, B = b / 16.0, lum = (R + G + B) / 3;
                    grade += QByteArray::number(std::min(1.0, 0.9 * R + 0.25 * lum), 'f', 4) + " " +
                             QByteArray::number(0.95 * G, 'f', 4) + " " +
                             QByteArray::number(std::min(1.0, 0.7 * B + 0.3 * (1 - lum)), 'f', 4) + "\n";
                }
        const QString gradePath = dir.filePath(QStringLiteral("teal-orange.cube"));
        ASSERT_TRUE(Fixtures::writeText(gradePath, grade));
        store.selectPhoto(idOf(store, sample), false, false);
        QTRY_VERIFY_WITH_TIMEOUT(app.player() != nullptr && manager.currentURL() == sample, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(manager.isReady(), 10000);
        manager.chooseLUT(*LUTService::parseFile(gradePath));
        QTRY_VERIFY_WITH_TIMEOUT(manager.lutApplied(), 5000);
        manager.seek(0.4);
        QTest::qWait(500);
        app.window->grab().toImage().save(shotDir() + QStringLiteral("/video-sample-graded.png"));
    }

    manager.removeLUT();
    manager.clearLUTHistory();
    manager.setSavePanel({});
    LUTService::setOpenPanelForTesting({});
}

}  // namespace
