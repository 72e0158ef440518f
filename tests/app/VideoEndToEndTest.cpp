// A video in the running window: the preview turns into the player, the video keys act on it,
// markers reach the sidecar, a LUT from the menu colours the picture, a frame is exported, and
// moving to a photo pauses it.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "app/ProgressStackOverlay.h"
#include "input/KeyCaptureView.h"
#include "preview/PhotoPreviewView.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "support/VideoFixtures.h"
#include "video/LUTService.h"
#include "video/VideoControlBar.h"
#include "video/VideoDecoder.h"
#include "video/VideoMarkerService.h"
#include "video/VideoPlayerManager.h"
#include "video/VideoPlayerView.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using ShellTest::shotDir;

QUuid idOfVideo(PhotoStore& store, const QString& file) {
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

// A .cube of edge 2 that inverts every colour.
QByteArray invertingCube(const QByteArray& title) {
    QByteArray cube = title.isEmpty() ? QByteArray() : "TITLE \"" + title + "\"\n";
    cube += "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) cube += QByteArray::number(1 - r) + " " + QByteArray::number(1 - g) + " " + QByteArray::number(1 - b) + "\n";
    return cube;
}

struct VideoSession {
    explicit VideoSession(const QString& folder) {
        window->resize(1440, 900);
        shell.show();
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
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    std::unique_ptr<MainWindow>& window = shell.window;
    KeyCaptureView*& keys = shell.keys;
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
    const QString cubePath = dir.filePath(QStringLiteral("invert.cube"));
    ASSERT_TRUE(Fixtures::writeText(cubePath, invertingCube("Invert")));
    LUTService::setOpenPanelForTesting([cubePath] { return cubePath; });
    const QString exported = dir.filePath(QStringLiteral("still.PNG"));
    QString proposed;
    VideoPlayerManager& manager = VideoPlayerManager::shared();
    manager.setSavePanelForTesting([&](const QString& p) {
        proposed = p;
        return exported;
    });

    VideoSession app(dir.path());
    PhotoStore& store = app.parts.store();
    QTRY_COMPARE_WITH_TIMEOUT(store.photoCount(), haveSample ? 3 : 2, 10000);
    QTRY_VERIFY(!store.isLoading());
    QTRY_VERIFY(store.selectedPhotoID().has_value());  // the load's own first selection comes first
    store.selectPhoto(idOfVideo(store, clip), false, false);
    QTRY_VERIFY_WITH_TIMEOUT(app.player() != nullptr, 5000);
    VideoPlayerView* view = app.player();
    EXPECT_EQ(view->url(), clip);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isReady(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!manager.player().currentFrame().isNull(), 5000);
    EXPECT_EQ(manager.durationText(), QStringLiteral("0:03"));
    VideoControlBar* bar = view->controlBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->markerLine()->isVisible());

    // The scrubber: a press at the middle seeks there, exactly (to the frame under the pointer).
    QWidget* scrubber = bar->scrubber();
    const int middle = scrubber->width() / 2;
    QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(middle, scrubber->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(manager.currentTime() - 1.5) < 0.05, 5000);
    const int pressed = int(std::floor(double(middle) / scrubber->width() * 90 + 1e-9));
    QTRY_COMPARE_WITH_TIMEOUT(VideoFixtures::frameOfLevel(meanGrey(manager.player().currentFrame())), pressed, 5000);

    // I marks IN here; the next-frame button and O mark OUT one frame later.
    app.press(Qt::Key_I);
    EXPECT_TRUE(manager.markers().inSeconds.has_value());
    QTest::mouseClick(bar->nextFrameButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(VideoFixtures::frameOfLevel(meanGrey(manager.player().currentFrame())), pressed + 1, 5000);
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
    Settled::onScreen(app.window.get());
    app.window->grab().toImage().save(shotDir() + QStringLiteral("/video-lut-markers.png"));

    // S exports the exact frame (PNG by the chosen name), without the LUT.
    QSignalSpy exportedSpy(&manager, &VideoPlayerManager::frameExported);
    app.press(Qt::Key_S);
    ASSERT_TRUE(exportedSpy.wait(10000));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("frame_0-01.jpg")));
    QImage still(exported, "PNG");
    ASSERT_FALSE(still.isNull());
    EXPECT_EQ(still.size(), QSize(640, 360));
    EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(still)), pressed + 1);

    // L plays; K stops; the speed shown follows.
    app.press(Qt::Key_L);
    EXPECT_EQ(manager.playbackRate(), 1.0f);
    app.press(Qt::Key_L);
    EXPECT_EQ(manager.playbackRate(), 2.0f);
    EXPECT_TRUE(view->currentSpeedBadge().visible);
    EXPECT_EQ(view->currentSpeedBadge().text, QStringLiteral("▶ x2"));
    app.press(Qt::Key_K);
    EXPECT_FALSE(manager.isPlaying());
    // Stopped: the label reads the speed 0 and the speed menu ticks none.
    EXPECT_EQ(bar->speedButton()->text(), QStringLiteral("0x"));
    bar->speedButton()->menu()->popup(QPoint(0, 0));
    for (QAction* a : bar->speedButton()->menu()->actions()) EXPECT_TRUE(a->icon().isNull()) << a->text().toStdString();
    bar->speedButton()->menu()->hide();
    // No key steps frames (← and → move to the neighbouring item): the buttons promise none.
    EXPECT_FALSE(bar->previousFrameButton()->toolTip().contains(QStringLiteral("←")));
    EXPECT_FALSE(bar->nextFrameButton()->toolTip().contains(QStringLiteral("→")));

    // Shift+I goes back to IN; J runs backwards by exact steps (muted) until K.
    const double in = *manager.markers().inSeconds;
    app.press(Qt::Key_I, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(manager.currentTime() - in) < 1e-6, 5000);
    app.press(Qt::Key_J);
    EXPECT_EQ(manager.jklReverseLevel(), 1);
    EXPECT_TRUE(manager.player().isMuted());
    EXPECT_FALSE(view->currentSpeedBadge().visible);  // plain speed backwards shows no badge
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
    store.selectPhoto(idOfVideo(store, photo), false, false);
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
        store.selectPhoto(idOfVideo(store, sample), false, false);
        QTRY_VERIFY_WITH_TIMEOUT(app.player() != nullptr && manager.currentURL() == sample, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(manager.isReady(), 10000);
        manager.chooseLUT(*LUTService::parseFile(gradePath));
        QTRY_VERIFY_WITH_TIMEOUT(manager.lutApplied(), 5000);
        manager.seek(0.4);  // of the clip's length
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(manager.player().shownFrameTime() - 0.4 * manager.player().duration()) < 0.1, 10000);
        Settled::onScreen(app.window.get());
        app.window->grab().toImage().save(shotDir() + QStringLiteral("/video-sample-graded.png"));
    }

    manager.removeLUT();
    manager.clearLUTHistory();
    manager.setSavePanelForTesting({});
    LUTService::setOpenPanelForTesting({});
}

// The picture on screen, letterboxed area only.
QImage onScreenVideo(VideoPlayerView* view) { return view->grab(view->pictureRect()).toImage().convertToFormat(QImage::Format_RGB32); }

// Largest channel error of the bars at the middle of each bar.
int barError(const QImage& picture) {
    const QList<QColor>& bars = VideoFixtures::barColours();
    int worst = 0;
    for (int i = 0; i < bars.size(); ++i) {
        const QColor got = picture.pixelColor(int((i + 0.5) * picture.width() / bars.size()), picture.height() / 3);
        worst = std::max({worst, std::abs(got.red() - bars[i].red()), std::abs(got.green() - bars[i].green()),
                          std::abs(got.blue() - bars[i].blue())});
    }
    return worst;
}

// Mean grey of the upper half of the picture (the control panel covers the lower edge).
double upperGrey(const QImage& picture) { return meanGrey(picture.copy(0, 0, picture.width(), picture.height() / 2)); }

struct VideoShoot {
    VideoShoot() {
        LUTService::setOpenPanelForTesting({});
        VideoPlayerManager::shared().setSavePanelForTesting({});
    }
    ~VideoShoot() {
        VideoPlayerManager& manager = VideoPlayerManager::shared();
        manager.removeLUT();
        manager.clearLUTHistory();
        manager.setSavePanelForTesting({});
        LUTService::setOpenPanelForTesting({});
    }
    QString add(const char* name, const VideoFixtures::Spec& spec) {
        const QString p = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(VideoFixtures::write(p, spec)) << name;
        return p;
    }
    // Opens the folder and waits for `count` items.
    bool open(int count) {
        app = std::make_unique<VideoSession>(dir.path());
        PhotoStore& store = app->parts.store();
        return QTest::qWaitFor([&] { return store.photoCount() == count && !store.isLoading(); }, 20000);
    }
    // Selects a clip and waits for its first picture; nullptr when it does not come.
    VideoPlayerView* show(const QString& clip) {
        PhotoStore& store = app->parts.store();
        const QUuid id = idOfVideo(store, clip);
        const VideoPlayerManager& manager = VideoPlayerManager::shared();
        const bool shown = QTest::qWaitFor([&] {
            // The folder's own first selection may still come after a choice made this early.
            if (store.selectedPhotoID.get() != id) store.selectPhoto(id, false, false);
            return app->player() != nullptr && manager.currentURL() == clip && manager.isReady() &&
                   !manager.player().currentFrame().isNull();
        }, 20000);
        EXPECT_TRUE(shown) << clip.toStdString();
        return shown ? app->player() : nullptr;
    }
    QTemporaryDir dir;
    std::unique_ptr<VideoSession> app;
};

TEST(VideoEndToEnd, ClipsShowAsShotPausedPlayingSteppedAndExported) {
    VideoShoot shoot;
    using VideoFixtures::Picture;
    const QString barsClip = shoot.add(
        "bars709.mp4", {.width = 1280, .height = 720, .frames = 150, .picture = Picture::bars, .lossless = true, .bt709 = true});
    const QString portraitClip =
        shoot.add("phone.mp4", {.width = 320, .height = 180, .frames = 150, .picture = Picture::corner, .rotation = 90});
    const VideoFixtures::Spec vfr{.gop = 4, .times = {0.0, 1 / 60.0, 2 / 60.0, 0.1, 0.2, 0.2 + 1 / 30.0, 0.3, 0.35, 0.5, 0.52, 0.6}};
    const QString vfrClip = shoot.add("vfr.mp4", vfr);
    QString exported;
    VideoPlayerManager& manager = VideoPlayerManager::shared();
    manager.setSavePanelForTesting([&](const QString&) { return exported; });
    ASSERT_TRUE(shoot.open(3));

    // BT.709 bars: the clip's own colours paused, playing and in the exported still.
    VideoPlayerView* view = shoot.show(barsClip);
    ASSERT_NE(view, nullptr);
    VideoControlBar* bar = view->controlBar();
    EXPECT_LE(barError(onScreenVideo(view)), 3);
    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    // A played frame after the first on screen: on a machine busy on every core it may come well
    // after the clock has moved on.
    QTRY_VERIFY_WITH_TIMEOUT(manager.isPlaying() && manager.player().shownFrameTime() > 0, 120000);
    EXPECT_LE(barError(onScreenVideo(view)), 3) << "while playing";
    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isPlaying(), 20000);
    EXPECT_LE(barError(onScreenVideo(view)), 3) << "paused again";
    exported = shoot.dir.filePath(QStringLiteral("bars.png"));
    QSignalSpy saved(&manager, &VideoPlayerManager::frameExported);
    shoot.app->press(Qt::Key_S);
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_LE(barError(QImage(exported)), 3) << "exported";

    // The phone clip stays upright when it plays.
    view = shoot.show(portraitClip);
    ASSERT_NE(view, nullptr);
    const auto upright = [&] {
        const QImage picture = onScreenVideo(view);
        return picture.height() > picture.width() * 1.5 &&
               qGray(picture.pixel(picture.width() * 9 / 10, picture.height() / 20)) > 200 &&
               qGray(picture.pixel(picture.width() / 10, picture.height() / 20)) < 100;
    };
    EXPECT_TRUE(upright());
    QTest::mouseClick(view->controlBar()->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isPlaying() && manager.player().shownFrameTime() > 0, 120000);
    EXPECT_TRUE(upright()) << "while playing";
    QTest::mouseClick(view->controlBar()->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isPlaying(), 20000);

    // A variable frame rate: the frame buttons go through the frames in order, by their own times,
    // and the exported still is the frame on screen.
    view = shoot.show(vfrClip);
    ASSERT_NE(view, nullptr);
    bar = view->controlBar();
    const auto frameOnScreen = [&] { return VideoFixtures::frameOfLevel(upperGrey(onScreenVideo(view))); };
    EXPECT_EQ(frameOnScreen(), 0);
    QList<int> seen;
    for (int i = 1; i < int(vfr.times.size()); ++i) {
        QTest::mouseClick(bar->nextFrameButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(manager.currentTime() - vfr.times[size_t(i)]) < 1e-3, 20000);
        seen << frameOnScreen();
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (const int back : {9, 8}) {
        QTest::mouseClick(bar->previousFrameButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(manager.currentTime() - vfr.times[size_t(back)]) < 1e-3, 20000);
        EXPECT_EQ(frameOnScreen(), back);
    }
    exported = shoot.dir.filePath(QStringLiteral("vfr.png"));
    shoot.app->press(Qt::Key_S);
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(QImage(exported))), 8);
}

TEST(VideoEndToEnd, LogFootageGetsTheLutAtOnceAndOrdinaryHighRateClipsDoNot) {
    REQUIRE_INSTALLED(VideoFixtures::hasEncoder("libx265"), "FFmpeg's HEVC encoder");
    VideoShoot shoot;
    const QString first = shoot.add("A001.mp4", {.frames = 30});
    const QString logClip = shoot.add("B002.mp4", {.frames = 30, .codec = "libx265", .transfer = "log100"});
    // Incompressible 60 fps pictures kept exactly: well above 80 Mbit/s, tagged as ordinary BT.709.
    const QString plainClip = shoot.add("C003.mp4", {.width = 640, .height = 360, .frames = 30, .fpsNum = 60, .codec = "libx265",
                                                     .picture = VideoFixtures::Picture::noise, .lossless = true, .bt709 = true});
    const QString cubePath = shoot.dir.filePath(QStringLiteral("invert.cube"));
    ASSERT_TRUE(Fixtures::writeText(cubePath, invertingCube("")));
    LUTService::setOpenPanelForTesting([cubePath] { return cubePath; });
    VideoPlayerManager& manager = VideoPlayerManager::shared();
    ASSERT_TRUE(shoot.open(3));

    // A LUT chosen in the menu on an ordinary clip becomes the active one.
    VideoPlayerView* view = shoot.show(first);
    ASSERT_NE(view, nullptr);
    view->controlBar()->lutMenu()->popup(QPoint(0, 0));
    QAction* load = view->controlBar()->lutMenu()->actions().value(0);
    view->controlBar()->lutMenu()->hide();
    ASSERT_TRUE(load && load->text() == QStringLiteral("LUT 파일 불러오기..."));
    load->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(manager.lutApplied() && manager.activeLUT().has_value(), 20000);

    // An ordinary HEVC clip above 80 Mbit/s is not LOG: no LUT, the control reads "LUT".
    view = shoot.show(plainClip);
    ASSERT_NE(view, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(manager.videoMetadata().has_value(), 20000);
    EXPECT_GT(manager.videoMetadata()->bitrate, 80.0f);
    EXPECT_FALSE(manager.isLOGVideo());
    EXPECT_FALSE(manager.lutApplied());
    EXPECT_EQ(view->controlBar()->lutButton()->text(), QStringLiteral("LUT"));

    // LOG footage gets the active LUT as soon as its metadata is in, drawn on the first frame
    // without a step or play.
    view = shoot.show(logClip);
    ASSERT_NE(view, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(manager.videoMetadata().has_value(), 20000);
    EXPECT_TRUE(manager.isLOGVideo());
    QTRY_VERIFY_WITH_TIMEOUT(manager.lutApplied(), 20000);
    EXPECT_EQ(view->controlBar()->lutButton()->text(), QStringLiteral("LUT"));
    VideoDecoder direct;
    ASSERT_TRUE(direct.open(logClip));
    const double plainGrey = upperGrey(direct.frameAt(0));
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(upperGrey(onScreenVideo(view)) - (255 - plainGrey)) < 4, 20000);
    EXPECT_FALSE(manager.isPlaying());
}

TEST(VideoEndToEnd, ABrokenVideoSaysWhyInsteadOfShowingIdleControls) {
    VideoShoot shoot;
    const QString good = shoot.add("good.mp4", {});
    QByteArray bytes = Fixtures::readBytes(good);
    for (qsizetype i = bytes.indexOf("mdat") + 4; i < bytes.indexOf("moov"); ++i) bytes[i] = char(0xff);
    const QString garbled = shoot.dir.filePath(QStringLiteral("garbled.mp4"));
    ASSERT_TRUE(Fixtures::writeText(garbled, bytes));
    const QString junk = shoot.dir.filePath(QStringLiteral("junk.mov"));
    ASSERT_TRUE(Fixtures::writeText(junk, "not a movie at all"));
    ASSERT_TRUE(shoot.open(3));
    PhotoStore& store = shoot.app->parts.store();
    const QString notAVideo = QStringLiteral("동영상 파일이 아니거나 손상된 파일입니다");
    // Garbled picture data fails either while the streams are probed or at the first frame,
    // depending on how the decoder's threads meet the damage; both reasons say it is damaged.
    const QString undecodable = QStringLiteral("영상을 디코딩할 수 없습니다. 파일이 손상되었을 수 있습니다");
    for (const auto& [clip, reasons] : {std::pair{garbled, QStringList{undecodable, notAVideo}},
                                        std::pair{junk, QStringList{notAVideo}}}) {
        SCOPED_TRACE(clip.toStdString());
        store.selectPhoto(idOfVideo(store, clip), false, false);
        QTRY_VERIFY_WITH_TIMEOUT(shoot.app->player() != nullptr && VideoPlayerManager::shared().currentURL() == clip, 20000);
        VideoPlayerView* view = shoot.app->player();
        // The notice of the clip before may still stand until this one has been tried.
        const auto shows = [&] {
            for (const QString& reason : reasons)
                if (view->failureLabel()->text() == QStringLiteral("이 동영상을 재생할 수 없습니다\n") + reason) return true;
            return false;
        };
        if (clip != garbled) QTRY_VERIFY_WITH_TIMEOUT(!view->failureLabel()->text().contains(undecodable), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(), 20000);
        EXPECT_TRUE(view->failureLabel()->isVisible());
        EXPECT_FALSE(view->controlBar()->isVisible());
        if (clip == garbled) shoot.app->window->grab().toImage().save(shotDir() + QStringLiteral("/video-broken.png"));
    }
    // A good clip after them plays with its controls and no notice.
    VideoPlayerView* view = shoot.show(good);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->failureLabel()->isVisible());
    EXPECT_TRUE(view->controlBar()->isVisible());
}

TEST(VideoEndToEnd, AMarkerOnASteppedFrameKeepsAnotherProgramsSidecar) {
    VideoShoot shoot;
    const QString clip = shoot.add("take.mp4", {});
    const QByteArray foreign =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\">\n"
        "   <!-- circled take -->\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    const QString sidecar = clip + QStringLiteral(".xmp");
    ASSERT_TRUE(Fixtures::writeText(sidecar, foreign));
    VideoMarkerService::shared().clearCacheForTesting();
    ASSERT_TRUE(shoot.open(1));
    VideoPlayerView* view = shoot.show(clip);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->controlBar()->nextFrameButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(VideoPlayerManager::shared().currentTime() > 0.03, 20000);
    shoot.app->press(Qt::Key_I);
    ASSERT_TRUE(VideoPlayerManager::shared().markers().inSeconds.has_value());
    QByteArray after = Fixtures::readBytes(sidecar);
    const qsizetype from = after.indexOf("<!-- korvanel:markers -->");
    ASSERT_GE(from, 0);
    EXPECT_TRUE(after.contains("<korvanel:inSeconds>0.033</korvanel:inSeconds>"));
    // Apart from the block and the namespaces it needs, every byte stays.
    after.remove(from, after.indexOf("<!-- /korvanel:markers -->") + qstrlen("<!-- /korvanel:markers -->\n  ") - from);
    after.replace(" xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\" xmlns:korvanel=\"http://ns.korvanel.app/video/1.0/\"", "");
    EXPECT_EQ(after, foreign);
    shoot.app->press(Qt::Key_X);
    EXPECT_EQ(Fixtures::readBytes(sidecar), foreign);
}

TEST(VideoEndToEnd, AnOversizeLutIsRefusedWithItsReason) {
    VideoShoot shoot;
    const QString clip = shoot.add("take.mp4", {});
    const QString huge = shoot.dir.filePath(QStringLiteral("huge.3dl"));
    ASSERT_TRUE(Fixtures::writeText(huge, QByteArray("0 0 0\n").repeated(129LL * 129 * 129)));
    LUTService::setOpenPanelForTesting([huge] { return huge; });
    ASSERT_TRUE(shoot.open(1));
    VideoPlayerView* view = shoot.show(clip);
    ASSERT_NE(view, nullptr);
    VideoPlayerManager& manager = VideoPlayerManager::shared();
    const qsizetype recent = manager.recentLUTs().size();
    view->controlBar()->lutMenu()->popup(QPoint(0, 0));
    QAction* load = view->controlBar()->lutMenu()->actions().value(0);
    view->controlBar()->lutMenu()->hide();
    ASSERT_NE(load, nullptr);
    load->trigger();
    // Said in the window's message banner, kept until it is closed.
    ToastOverlay* toast = shoot.app->window->toast();
    QTRY_VERIFY_WITH_TIMEOUT(toast->isVisible() && toast->isKept(), 30000);
    EXPECT_EQ(toast->text(), QStringLiteral("LUT가 너무 큽니다 (한 변 최대 128칸): huge.3dl"));
    EXPECT_FALSE(manager.lutApplied());
    EXPECT_EQ(manager.recentLUTs().size(), recent);
}

}  // namespace

namespace {

// A clip whose timestamps start at 10 s (as "-output_ts_offset 10" writes it): every time shown,
// sought or stored counts from the clip's own start, paused and playing alike.
TEST(VideoEndToEnd, AClipWhoseTimestampsStartLateCountsFromItsOwnStart) {
    VideoShoot shoot;
    const QString clip = shoot.add("late.mp4", {.width = 320, .height = 180, .frames = 120, .startOffset = 10});
    ASSERT_TRUE(shoot.open(1));
    VideoPlayerView* view = shoot.show(clip);
    ASSERT_NE(view, nullptr);
    VideoPlayerManager& manager = VideoPlayerManager::shared();
    EXPECT_EQ(manager.durationText(), QStringLiteral("0:04"));
    EXPECT_NEAR(manager.duration(), 4.0, 0.05);
    VideoControlBar* bar = view->controlBar();
    QWidget* scrubber = bar->scrubber();
    const auto clickAt = [&](double fraction) {
        QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(int(scrubber->width() * fraction), scrubber->height() / 2));
    };
    const auto inClip = [&] { return manager.currentTime() >= 0 && manager.currentTime() <= manager.duration() + 1e-6; };

    // Paused at the middle, then played: it goes on from there, not from the beginning.
    clickAt(0.5);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(manager.currentTime() - 2.0) < 0.05, 20000);
    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isPlaying() && manager.currentTime() > 2.05, 20000);
    EXPECT_TRUE(inClip()) << manager.currentTime();
    EXPECT_GE(manager.currentTime(), 1.95) << "play restarted from the beginning";
    EXPECT_TRUE(manager.currentTimeText().startsWith(QStringLiteral("0:0"))) << manager.currentTimeText().toStdString();

    // A scrubber click while playing moves the play to the quarter.
    clickAt(0.25);
    QTRY_VERIFY_WITH_TIMEOUT(manager.currentTime() >= 0.95 && manager.currentTime() < 1.9, 20000);
    // I while playing stores a time inside the clip.
    shoot.app->press(Qt::Key_I);
    ASSERT_TRUE(manager.markers().inSeconds.has_value());
    EXPECT_GE(*manager.markers().inSeconds, 0.95);
    EXPECT_LT(*manager.markers().inSeconds, 4.0);
    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isPlaying(), 20000);
    EXPECT_TRUE(inClip()) << manager.currentTime();
    EXPECT_LT(manager.currentTime(), 3.9);
    shoot.app->press(Qt::Key_X);
}

// A clip cut short with its index intact (the first 150,000 bytes of a streaming-ready file):
// its length is what it still holds, it says so over its own picture naming the file (clear of the
// controls and their IN/OUT marks), Play plays that part to its end, and the notice goes with the
// clip when the next item is shown.
TEST(VideoEndToEnd, AClipCutShortPlaysWhatItHoldsAndSaysSo) {
    VideoShoot shoot;
    const QString whole = shoot.dir.filePath(QStringLiteral("whole.bin"));
    ASSERT_TRUE(VideoFixtures::write(whole + QStringLiteral(".mp4"), {.width = 640, .height = 360, .frames = 120,
                                                                      .picture = VideoFixtures::Picture::moving,
                                                                      .audio = true, .faststart = true}));
    const QByteArray bytes = Fixtures::readBytes(whole + QStringLiteral(".mp4"));
    ASSERT_GT(bytes.size(), 300000);
    ASSERT_TRUE(QFile::remove(whole + QStringLiteral(".mp4")));
    const QString clip = shoot.dir.filePath(QStringLiteral("cut.mp4"));
    ASSERT_TRUE(Fixtures::writeText(clip, bytes.left(150000)));
    // Shown after it in the list: a whole clip and a photo.
    shoot.add("next.mp4", {.width = 320, .height = 180, .frames = 30});
    ASSERT_TRUE(Fixtures::writeJpeg(shoot.dir.filePath(QStringLiteral("photo.jpg"))));
    ASSERT_TRUE(shoot.open(3));
    VideoPlayerView* view = shoot.show(clip);
    ASSERT_NE(view, nullptr);
    VideoPlayerManager& manager = VideoPlayerManager::shared();
    QLabel* notice = view->noticeLabel();
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 20000);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^cut\\.mp4 파일의 끝부분이 잘려 있어 앞의 \\d+\\.\\d초만 재생할 수 있습니다$"))
                    .match(notice->text())
                    .hasMatch())
        << notice->text().toStdString();
    EXPECT_FALSE(notice->geometry().intersects(view->controlBar()->geometry()));
    EXPECT_FALSE(shoot.app->window->toast()->text().contains(QStringLiteral("잘려"))) << "the notice is the clip's, not the window's";
    const double length = manager.duration();
    EXPECT_GT(length, 0.3);
    EXPECT_LT(length, 3.0);
    EXPECT_FALSE(view->failureLabel()->isVisible());

    double furthest = 0;
    QObject::connect(&manager, &VideoPlayerManager::changed, view, [&] { furthest = std::max(furthest, manager.currentTime()); });
    QTest::mouseClick(view->controlBar()->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(manager.isPlaying(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isPlaying(), 30000);
    // Played to its end (the player then goes back to the start).
    EXPECT_GT(furthest, length * 0.8);
    EXPECT_FALSE(view->failureLabel()->isVisible());
    EXPECT_TRUE(notice->isVisible());

    // Another item shown: neither a whole clip nor a photo carries the notice.
    PhotoStore& store = shoot.app->parts.store();
    const QString next = shoot.dir.filePath(QStringLiteral("next.mp4"));
    ASSERT_NE(shoot.show(next), nullptr);
    EXPECT_FALSE(shoot.app->player()->noticeLabel()->isVisible()) << shoot.app->player()->noticeLabel()->text().toStdString();
    store.selectPhoto(idOfVideo(store, clip), false, false);
    QTRY_VERIFY_WITH_TIMEOUT(shoot.app->player() && shoot.app->player()->noticeLabel()->isVisible(), 20000);
    store.selectPhoto(idOfVideo(store, shoot.dir.filePath(QStringLiteral("photo.jpg"))), false, false);
    QTRY_VERIFY_WITH_TIMEOUT(shoot.app->player() == nullptr, 20000);
    for (QLabel* label : shoot.app->window->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("잘려"))) << label->objectName().toStdString();
    EXPECT_FALSE(shoot.app->window->toast()->text().contains(QStringLiteral("잘려")));
}

// Ordinary high-rate clips in folders whose names merely contain the card words stay unLUTed;
// the same clip laid out as a camera card has it (PRIVATE/M4ROOT/CLIP) is LOG footage.
TEST(VideoEndToEnd, CardFolderNamesCountOnlyAsWholeFolders) {
    // Incompressible pictures kept exactly: far above 50 Mbit/s, with no LOG sign of their own.
    const VideoFixtures::Spec fast{.width = 640, .height = 360, .frames = 20, .fpsNum = 60,
                                   .picture = VideoFixtures::Picture::noise, .lossless = true, .bt709 = true};
    VideoPlayerManager& manager = VideoPlayerManager::shared();
    int n = 0;
    for (const auto& [folder, log] : {std::pair{QStringLiteral("VideoClips"), false}, std::pair{QStringLiteral("ECLIPSE_private"), false},
                                      std::pair{QStringLiteral("PRIVATE/M4ROOT/CLIP"), true}}) {
        SCOPED_TRACE(folder.toStdString());
        VideoShoot shoot;
        const QString clipFolder = shoot.dir.filePath(folder);
        ASSERT_TRUE(QDir().mkpath(clipFolder));
        const QString clip = clipFolder + QStringLiteral("/K00%1.mp4").arg(++n);
        ASSERT_TRUE(VideoFixtures::write(clip, fast));
        shoot.app = std::make_unique<VideoSession>(clipFolder);
        PhotoStore& store = shoot.app->parts.store();
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.photoCount() == 1 && !store.isLoading(); }, 20000));
        ASSERT_NE(shoot.show(clip), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(manager.videoMetadata().has_value() && manager.currentURL() == clip, 20000);
        EXPECT_GT(manager.videoMetadata()->bitrate, 50.0f);
        EXPECT_EQ(manager.isLOGVideo(), log);
    }
}

}  // namespace

// A second folder holding one clip and nothing else, opened after a folder of photos (and again
// after a folder holding another lone clip): the clip is selected and its player is on screen.
TEST(VideoEndToEnd, ASecondFolderOfOneClipSelectsItAndShowsItsPlayer) {
    QTemporaryDir photos, clipOnly, otherClip;
    ASSERT_TRUE(Fixtures::writeJpeg(photos.filePath(QStringLiteral("IMG_0001.jpg"))));
    ASSERT_TRUE(Fixtures::writeJpeg(photos.filePath(QStringLiteral("IMG_0002.jpg"))));
    VideoFixtures::Spec spec;
    spec.width = 320;
    spec.height = 180;
    spec.frames = 30;
    const QString clip = clipOnly.filePath(QStringLiteral("C0001.mp4"));
    const QString other = otherClip.filePath(QStringLiteral("C0002.mp4"));
    ASSERT_TRUE(VideoFixtures::write(clip, spec));
    ASSERT_TRUE(VideoFixtures::write(other, spec));

    VideoSession app(photos.path());
    PhotoStore& store = app.parts.store();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.photoCount() == 2 && !store.isLoading() && store.selectedPhotoID(); }, 10000));
    for (const QString& folder : {clipOnly.path(), otherClip.path(), photos.path(), clipOnly.path()}) {
        if (folder == photos.path()) {
            ASSERT_TRUE(app.window->handleDrop({QUrl::fromLocalFile(folder)}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return store.photoCount() == 2 && !store.isLoading() && store.selectedPhotoID(); }, 10000));
            continue;
        }
        const QString file = folder == clipOnly.path() ? clip : other;
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(app.window->handleDrop({QUrl::fromLocalFile(folder)}));
        const bool settled = QTest::qWaitFor([&] {
            return store.photoCount() == 1 && !store.isLoading() && store.selectedPhotoID() == idOfVideo(store, file) &&
                   app.player() && app.player()->url() == file;
        }, 10000);
        ASSERT_TRUE(settled) << "selected: " << store.selectedPhotoIDs().size() << ", player: " << (app.player() != nullptr);
        EXPECT_EQ(store.selectedPhotoIDs().size(), 1);
        app.press(Qt::Key_Space);  // the next folder is opened while this clip plays
    }
}
