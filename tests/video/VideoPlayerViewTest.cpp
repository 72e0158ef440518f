// The player view and its control panel over the model on a fake engine.
#include "FakeVideoBackend.h"
#include "support/BackgroundWork.h"
#include "folders/SandboxBookmarkService.h"
#include "platform/UserDefaults.h"
#include "video/LUTService.h"
#include "video/VideoControlBar.h"
#include "video/VideoMarkerService.h"
#include "video/VideoPlayerManager.h"
#include "video/VideoPlayerView.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

struct VideoPlayerViewRig {
    VideoPlayerViewRig() : defaults(dir.filePath(QStringLiteral("d.json"))) {
        SandboxBookmarkService::setDefaults(&defaults);
        VideoMarkerService::shared().clearCacheForTesting();
        auto fake = std::make_unique<FakeVideoBackend>();
        backend = fake.get();
        manager = std::make_unique<VideoPlayerManager>(std::move(fake), &defaults);
        manager->setMetadataReaderForTesting([](const QString&, const std::atomic<bool>*) { return VideoMetadata{}; });
        clip = dir.filePath(QStringLiteral("clip.mov"));
        QFile(clip).open(QIODevice::WriteOnly);
        view = std::make_unique<VideoPlayerView>(clip, *manager);
        view->resize(900, 500);
        view->show();
        backend->becomeReady(100);
    }
    ~VideoPlayerViewRig() {
        view.reset();
        manager.reset();
        SandboxBookmarkService::setDefaults(nullptr);
    }
    VideoControlBar* bar() const { return view->controlBar(); }
    QTemporaryDir dir;
    UserDefaults defaults;
    FakeVideoBackend* backend = nullptr;
    std::unique_ptr<VideoPlayerManager> manager;
    QString clip;
    std::unique_ptr<VideoPlayerView> view;
};

TEST(VideoPlayerView, SpeedBadge) {
    const struct {
        double rate;
        float shown;
        int level;
        bool visible, reverse;
        const char* text;
    } cases[] = {
        {1.005, 1, 0, false, false, ""},   {0, 1, 0, false, false, ""},
        {3, 3, 0, true, false, "▶ x3"},    {-2, 2, 2, true, true, "◀ x2"},
        {0, 1, 1, false, true, ""},       {-1, 1, 1, false, true, ""},
        {0.5, 0.5, 0, true, false, "▶ x0.5"},
        {1.5, 1.5, 0, true, false, "▶ x1.5"}, {0, 2, 0, true, false, "▶ x2"},
    };
    for (const auto& c : cases) {
        const auto b = VideoPlayerView::speedBadge(c.rate, c.shown, c.level);
        EXPECT_EQ(b.visible, c.visible) << c.rate;
        if (!c.visible) continue;
        EXPECT_EQ(b.reverse, c.reverse) << c.rate;
        EXPECT_EQ(b.text, QString::fromUtf8(c.text)) << c.rate;
    }
}

TEST(VideoPlayerView, LabelsAndSymbols) {
    EXPECT_EQ(VideoControlBar::format(12.5), QStringLiteral("0:12.50"));
    EXPECT_EQ(VideoControlBar::format(65.437), QStringLiteral("1:05.43"));
    EXPECT_EQ(VideoControlBar::format(3725.5), QStringLiteral("62:05.50"));
    EXPECT_EQ(VideoControlBar::speedLabel(1), QStringLiteral("1x"));
    EXPECT_EQ(VideoControlBar::speedLabel(0.5f), QStringLiteral("0.5x"));
    EXPECT_EQ(VideoControlBar::speedLabel(1.005f), QStringLiteral("1x"));
    EXPECT_EQ(VideoControlBar::speedLabel(4), QStringLiteral("4x"));
    EXPECT_EQ(VideoControlBar::speedLabel(0), QStringLiteral("0x"));
    QStringList titles;
    for (float r : VideoControlBar::rates()) titles << VideoControlBar::rateTitle(r);
    EXPECT_EQ(titles, (QStringList{"0.25x", "0.5x", "보통", "1.5x", "2.0x", "4.0x"}));
    EXPECT_EQ(VideoControlBar::speakerSymbol(0.5f, false), QStringLiteral("speaker.wave.1.fill"));
    EXPECT_EQ(VideoControlBar::speakerSymbol(0.6f, false), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(VideoControlBar::speakerSymbol(0, false), QStringLiteral("speaker.fill"));
    EXPECT_EQ(VideoControlBar::speakerSymbol(0.9f, true), QStringLiteral("speaker.slash.fill"));
}

TEST(VideoPlayerView, MarkerLineRows) {
    VideoPlayerViewRig rig;
    VideoControlBar* bar = rig.bar();
    EXPECT_FALSE(bar->markerLine()->isVisible());
    rig.backend->setPosition(12.5);
    rig.manager->markInAtCurrent();
    EXPECT_TRUE(bar->markerLine()->isVisible());
    EXPECT_TRUE(bar->inChip()->isVisible());
    EXPECT_EQ(bar->inChip()->text(), QStringLiteral("0:12.50"));
    EXPECT_FALSE(bar->outChip()->isVisible());
    EXPECT_FALSE(bar->arrow()->isVisible());
    EXPECT_FALSE(bar->spanLabel()->isVisible());
    rig.backend->setPosition(5);
    rig.manager->markInAtCurrent();
    rig.backend->setPosition(65.437);
    rig.manager->markOutAtCurrent();
    EXPECT_TRUE(bar->arrow()->isVisible());
    EXPECT_EQ(bar->spanLabel()->text(), QStringLiteral("· 1:00.43"));
    EXPECT_EQ(bar->clearButton()->toolTip(), QStringLiteral("마커 전체 클리어 (X)"));
    QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
    EXPECT_FALSE(bar->markerLine()->isVisible());
}

TEST(VideoPlayerView, ControlsCallTheModel) {
    ManualClock clock;
    ScopedClock scoped(clock);
    VideoPlayerViewRig rig;
    VideoControlBar* bar = rig.bar();
    EXPECT_EQ(bar->timeLabel()->text(), QStringLiteral("0:00 / 1:40"));
    // A press on the track seeks once; the release adds nothing.
    QWidget* scrubber = bar->scrubber();
    QTest::mousePress(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 4, 10));
    QTest::mouseRelease(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 4, 10));
    clock.advanceForTesting(0.3);  // past the seek's latency and the scrub throttle
    ASSERT_EQ(rig.backend->seeks.size(), 1);
    EXPECT_NEAR(rig.backend->seeks[0].target, 25, 0.5);

    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    EXPECT_EQ(rig.backend->rate(), 1.0);
    EXPECT_EQ(bar->playSymbol(), QStringLiteral("pause.fill"));
    QTest::mouseClick(bar->nextFrameButton(), Qt::LeftButton);
    EXPECT_EQ(rig.backend->rate(), 0.0);
    EXPECT_EQ(rig.backend->steps, QList<int>{1});
    // A click into the picture plays and pauses.
    QTest::mouseClick(rig.view.get(), Qt::LeftButton, {}, QPoint(450, 100));
    EXPECT_EQ(rig.backend->rate(), 1.0);
    QTest::mouseClick(rig.view.get(), Qt::LeftButton, {}, QPoint(450, 100));
    EXPECT_EQ(rig.backend->rate(), 0.0);

    // Speed menu and volume.
    bar->speedMenu()->popup(QPoint());
    for (QAction* a : bar->speedMenu()->actions())
        if (a->text() == QStringLiteral("1.5x")) a->trigger();
    bar->speedMenu()->hide();
    EXPECT_EQ(rig.manager->playbackRate(), 1.5f);
    EXPECT_EQ(bar->speedButton()->text(), QStringLiteral("2x"));  // "%.1g" of 1.5
    bar->volumeSlider()->setValue(300);
    EXPECT_NEAR(rig.manager->volume(), 0.3, 1e-6);
    QTest::mouseClick(bar->muteButton(), Qt::LeftButton);
    EXPECT_TRUE(rig.manager->isMuted());
    EXPECT_EQ(bar->speakerSymbolShown(), QStringLiteral("speaker.slash.fill"));

    // Hiding the view pauses the player; showing it again loads nothing new.
    const qsizetype opened = rig.backend->sources.size();
    rig.manager->play();
    rig.view->hide();
    EXPECT_EQ(rig.backend->rate(), 0.0);
    rig.view->show();
    EXPECT_EQ(rig.backend->sources.size(), opened);
}

TEST(VideoPlayerView, LutMenu) {
    VideoPlayerViewRig rig;
    VideoControlBar* bar = rig.bar();
    const auto texts = [bar] {
        bar->lutMenu()->popup(QPoint());
        QStringList t;
        for (QAction* a : bar->lutMenu()->actions())
            if (!a->text().isEmpty()) t << a->text();  // entries and the section title
        bar->lutMenu()->hide();
        return t;
    };
    EXPECT_EQ(texts(), QStringList{QStringLiteral("LUT 파일 불러오기...")});
    EXPECT_EQ(bar->lutButton()->toolTip(), QStringLiteral("LUT 켜기"));

    // A cancelled panel changes nothing; an unreadable file is said.
    bool asked = false;
    LUTService::setOpenPanelForTesting([&asked] {
        asked = true;
        return QString();
    });
    QSignalSpy messages(rig.manager.get(), &VideoPlayerManager::message);
    bar->lutMenu()->popup(QPoint());
    bar->lutMenu()->actions().first()->trigger();
    bar->lutMenu()->hide();
    ASSERT_TRUE(asked);  // a cancelled panel is answered at once: nothing is read
    BackgroundWork::finish();  // whatever it might have started in the background has ended and arrived
    EXPECT_FALSE(rig.manager->lutApplied());
    EXPECT_TRUE(messages.isEmpty());
    const QString bad = rig.dir.filePath(QStringLiteral("bad.cube"));
    QFile f(bad);
    f.open(QIODevice::WriteOnly);
    f.write("LUT_3D_SIZE 2\n0 0 0\n");
    f.close();
    LUTService::setOpenPanelForTesting([bad] { return bad; });
    bar->lutMenu()->popup(QPoint());
    bar->lutMenu()->actions().first()->trigger();
    bar->lutMenu()->hide();
    QTRY_COMPARE(messages.size(), 1);

    const QString good = rig.dir.filePath(QStringLiteral("Teal.cube"));
    QFile g(good);
    g.open(QIODevice::WriteOnly);
    g.write("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    g.close();
    LUTService::setOpenPanelForTesting([good] { return good; });
    bar->lutMenu()->popup(QPoint());
    bar->lutMenu()->actions().first()->trigger();
    bar->lutMenu()->hide();
    QTRY_VERIFY(rig.manager->lutApplied());
    EXPECT_EQ(bar->lutButton()->toolTip(), QStringLiteral("LUT 끄기"));
    EXPECT_EQ(texts(), (QStringList{"LUT 파일 불러오기...", "최근 LUT", "Teal", "LUT 제거", "LOG 자동 적용 끄기", "히스토리 지우기"}));
    // Clearing the history keeps the picture filtered.
    bar->lutMenu()->popup(QPoint());
    for (QAction* a : bar->lutMenu()->actions())
        if (a->text() == QStringLiteral("히스토리 지우기")) a->trigger();
    bar->lutMenu()->hide();
    EXPECT_TRUE(rig.manager->lutApplied());
    EXPECT_TRUE(rig.manager->recentLUTs().isEmpty());
    EXPECT_EQ(texts(), (QStringList{"LUT 파일 불러오기...", "LUT 제거"}));
    LUTService::setOpenPanelForTesting({});

    // LOG footage without a LUT: the control reads LOG.
    rig.manager->removeLUT();
    VideoMetadata log;
    log.captureGamma = QStringLiteral("S-Log3");
    rig.manager->setMetadataReaderForTesting([log](const QString&, const std::atomic<bool>*) { return log; });
    const QString other = rig.dir.filePath(QStringLiteral("other.mov"));
    QFile(other).open(QIODevice::WriteOnly);
    rig.view->setUrl(other);
    QTRY_VERIFY(rig.manager->isLOGVideo());
    EXPECT_EQ(bar->lutButton()->text(), QStringLiteral("LOG"));
}

}  // namespace
