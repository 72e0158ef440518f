// The player model on a fake engine and a manual clock: seek chase, J/K/L, markers, volume, the
// level meter, the LUT preview and its recent list, metadata and LOG auto-apply.
#include "support/BackgroundWork.h"
#include "FakeVideoBackend.h"
#include "folders/SandboxBookmarkService.h"
#include "platform/UserDefaults.h"
#include "video/VideoMarkerService.h"
#include "video/VideoPlayerManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// An identity .cube of edge 2 at `path`.
QString writeCube(const QString& path, const QString& title = {}) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray text;
    if (!title.isEmpty()) text += "TITLE \"" + title.toUtf8() + "\"\n";
    text += "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) text += QByteArray::number(r) + " " + QByteArray::number(g) + " " + QByteArray::number(b) + "\n";
    f.write(text);
    return path;
}

struct VideoPlayerManagerRig {
    VideoPlayerManagerRig() : defaults(dir.filePath(QStringLiteral("defaults.json"))) {
        SandboxBookmarkService::setDefaults(&defaults);
        VideoMarkerService::shared().clearCacheForTesting();
        VideoMarkerService::shared().setFrameRateProviderForTesting([](const QString&) { return 30.0; });
        auto fake = std::make_unique<FakeVideoBackend>();
        backend = fake.get();
        manager = std::make_unique<VideoPlayerManager>(std::move(fake), &defaults);
        // The reader may still run on its worker after the test is over: it holds its own copy.
        manager->setMetadataReaderForTesting([meta = meta](const QString&, const std::atomic<bool>*) { return *meta; });
    }
    ~VideoPlayerManagerRig() {
        manager.reset();
        SandboxBookmarkService::setDefaults(nullptr);
    }
    QString clip(const QString& name = QStringLiteral("clip.mov")) {
        const QString p = dir.filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        return p;
    }
    // A loaded, ready clip of `seconds`.
    QString ready(double seconds = 10, const QString& name = QStringLiteral("clip.mov")) {
        const QString p = clip(name);
        manager->loadVideo(p);
        backend->becomeReady(seconds);
        return p;
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    ManualClock clock;
    ScopedClock scoped{clock};
    FakeVideoBackend* backend = nullptr;
    std::unique_ptr<VideoPlayerManager> manager;
    std::shared_ptr<VideoMetadata> meta = std::make_shared<VideoMetadata>();
    VideoMetadata& metadata = *meta;
};

TEST(VideoPlayerManager, FormatTime) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{std::nan(""), "0:00"}, {-5, "0:00"}, {0, "0:00"}, {59.99, "0:59"}, {61, "1:01"},
                 {3599.9, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(VideoPlayerManager::formatTime(c.seconds), QLatin1String(c.text)) << c.seconds;
    EXPECT_EQ(VideoPlayerManager::proposedFrameName(0), QStringLiteral("frame_0-00.jpg"));
    EXPECT_EQ(VideoPlayerManager::proposedFrameName(83.4), QStringLiteral("frame_1-23.jpg"));
    EXPECT_EQ(VideoPlayerManager::proposedFrameName(3725), QStringLiteral("frame_1-02-05.jpg"));
}

TEST(VideoPlayerManager, ScrubbingChasesWithOneExactSeekAtATime) {
    VideoPlayerManagerRig rig;
    rig.ready(10);
    rig.clock.advanceForTesting(1.0);
    double last = 0;
    for (int i = 0; i < 100; ++i) {
        last = 0.3 + i * 0.004;
        rig.manager->seek(last);
        rig.clock.advanceForTesting(0.01);
    }
    rig.clock.advanceForTesting(1.0);
    const auto& seeks = rig.backend->seeks;
    ASSERT_GE(seeks.size(), 5);
    EXPECT_LE(seeks.size(), 11);
    EXPECT_EQ(rig.backend->maxInFlight, 1);
    for (int i = 1; i < seeks.size(); ++i) EXPECT_GE(seeks[i].issuedAt - seeks[i - 1].issuedAt, 0.1 - 1e-9);
    for (const auto& s : seeks) EXPECT_EQ(s.toleranceBefore + s.toleranceAfter, 0.0);
    EXPECT_EQ(seeks.last().target, last * 10);
    EXPECT_DOUBLE_EQ(rig.manager->currentTime(), last * 10);
}

TEST(VideoPlayerManager, SecondRequestWaitsForTheGapOrTheSeekInFlight) {
    for (const double latency : {0.03, 0.15}) {
        VideoPlayerManagerRig rig;
        rig.backend->seekLatency = latency;
        rig.ready(10);
        rig.clock.advanceForTesting(1.0);
        const double start = rig.clock.now();
        rig.manager->seek(0.1);
        rig.clock.advanceForTesting(0.05);
        rig.manager->seek(0.2);
        rig.clock.advanceForTesting(1.0);
        ASSERT_EQ(rig.backend->seeks.size(), 2) << latency;
        EXPECT_DOUBLE_EQ(rig.backend->seeks[0].issuedAt, start);
        // 0.1 s after the first, or when a slow first seek completes.
        EXPECT_NEAR(rig.backend->seeks[1].issuedAt - start, std::max(0.1, latency), 1e-9) << latency;
        EXPECT_DOUBLE_EQ(rig.backend->seeks[1].target, 2.0);
    }
}

TEST(VideoPlayerManager, SeekClampsAndIgnoresItemsNotReady) {
    VideoPlayerManagerRig rig;
    rig.manager->loadVideo(rig.clip());
    rig.manager->seek(0.5);
    rig.clock.advanceForTesting(1);
    EXPECT_TRUE(rig.backend->seeks.isEmpty());
    rig.backend->becomeReady(8);
    rig.manager->seek(1.5);
    rig.clock.advanceForTesting(1);
    rig.manager->seek(-1);
    rig.clock.advanceForTesting(1);
    ASSERT_EQ(rig.backend->seeks.size(), 2);
    EXPECT_EQ(rig.backend->seeks[0].target, 8.0);
    EXPECT_EQ(rig.backend->seeks[1].target, 0.0);
}

TEST(VideoPlayerManager, JklShuttle) {
    struct Case {
        const char* keys;
        bool reverse, fastReverse;
        QList<double> rates;
        QList<float> shown;
    };
    const QList<Case> cases = {
        {"jjj", true, true, {-1, -2, -2}, {1, 2, 2}},
        {"jj", true, false, {-1, 0}, {1, 2}},
        {"lllll", false, false, {1, 2, 3, 4, 4}, {1, 2, 3, 4, 4}},
        {"jjl", true, true, {-1, -2, 1}, {1, 2, 1}},
        {"lljk", false, false, {1, 2, 0, 0}, {1, 2, 1, 0}},
        {"lx", false, false, {1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        VideoPlayerManagerRig rig;
        rig.backend->reverse = c.reverse;
        rig.backend->fastReverse = c.fastReverse;
        rig.ready();
        for (int i = 0; c.keys[i]; ++i) {
            rig.manager->jklScrub(QChar(c.keys[i]));
            EXPECT_EQ(rig.backend->rate(), c.rates[i]) << c.keys << " key " << i;
            EXPECT_EQ(rig.manager->playbackRate(), c.shown[i]) << c.keys << " key " << i;
        }
    }
}

TEST(VideoPlayerManager, TimerReverseStepsBackAndStopsAtTheStart) {
    VideoPlayerManagerRig rig;
    rig.ready(10);
    rig.backend->setPosition(5.0);
    rig.manager->jklScrub('j');
    rig.manager->jklScrub('j');  // no native reverse: 0.12 s back every 0.06 s
    EXPECT_TRUE(rig.backend->isMuted());
    rig.backend->seekLatency = 0.01;
    rig.clock.advanceForTesting(0.061);
    ASSERT_EQ(rig.backend->seeks.size(), 1);
    EXPECT_NEAR(rig.backend->seeks[0].target, 4.88, 1e-9);
    EXPECT_EQ(rig.backend->seeks[0].toleranceBefore, 0.05);
    rig.clock.advanceForTesting(0.06);
    ASSERT_EQ(rig.backend->seeks.size(), 2);
    EXPECT_NEAR(rig.backend->seeks[1].target, 4.76, 1e-9);

    rig.clock.advanceForTesting(0.02);  // the step in flight lands
    rig.backend->setPosition(0.1);
    rig.clock.advanceForTesting(0.06);
    EXPECT_EQ(rig.backend->seeks.last().target, 0.0);
    EXPECT_EQ(rig.manager->jklReverseLevel(), 0);
    const int count = rig.backend->seeks.size();
    rig.clock.advanceForTesting(0.5);
    EXPECT_EQ(rig.backend->seeks.size(), count);  // the timer is gone
}

TEST(VideoPlayerManager, KAndPlayRestoreSoundAndLut) {
    for (const bool userMuted : {false, true}) {
        VideoPlayerManagerRig rig;
        rig.ready();
        if (userMuted) rig.manager->toggleMute();
        rig.manager->jklScrub('j');
        EXPECT_TRUE(rig.backend->isMuted());
        rig.manager->jklScrub('k');
        EXPECT_EQ(rig.backend->isMuted(), userMuted);
        EXPECT_EQ(rig.manager->playbackRate(), 0.0f);
        EXPECT_EQ(rig.manager->jklReverseLevel(), 0);
        rig.manager->play();
        EXPECT_EQ(rig.backend->rate(), 1.0);
    }
    // J, then Space twice: pause, then forward play with the sound the controls show.
    VideoPlayerManagerRig rig;
    rig.ready();
    rig.manager->jklScrub('j');
    rig.manager->togglePlayPause();
    EXPECT_EQ(rig.backend->rate(), 0.0);
    EXPECT_TRUE(rig.backend->isMuted());
    rig.manager->togglePlayPause();
    EXPECT_EQ(rig.backend->rate(), 1.0);
    EXPECT_FALSE(rig.backend->isMuted());
}

TEST(VideoPlayerManager, RateVolumeAndMute) {
    VideoPlayerManagerRig rig;
    rig.ready();
    rig.manager->setRate(2);
    EXPECT_EQ(rig.backend->rate(), 0.0);
    rig.manager->play();
    EXPECT_EQ(rig.backend->rate(), 2.0);
    rig.manager->setVolume(0.4f);
    rig.manager->toggleMute();
    EXPECT_EQ(rig.backend->volume(), 0.0f);
    rig.manager->setVolume(0.8f);
    EXPECT_EQ(rig.backend->volume(), 0.0f);
    rig.manager->toggleMute();
    EXPECT_FLOAT_EQ(rig.backend->volume(), 0.8f);
}

TEST(VideoPlayerManager, PlayingToTheEndRewinds) {
    VideoPlayerManagerRig rig;
    rig.ready(4);
    rig.manager->play();
    rig.backend->setPosition(3.9);
    EXPECT_TRUE(rig.manager->isPlaying());
    rig.backend->reachEnd();
    EXPECT_FALSE(rig.manager->isPlaying());
    EXPECT_EQ(rig.manager->currentTimeText(), QStringLiteral("0:00"));
    EXPECT_EQ(rig.manager->progress(), 0.0);
    rig.clock.advanceForTesting(0.1);
    EXPECT_EQ(rig.backend->seeks.last().target, 0.0);
}

TEST(VideoPlayerManager, LoadingTheSameClipKeepsEverythingAnotherResets) {
    VideoPlayerManagerRig rig;
    const QString a = rig.ready(10);
    const qsizetype opened = rig.backend->sources.size();
    rig.backend->setPosition(4);
    rig.manager->markInAtCurrent();
    rig.manager->loadVideo(a);
    EXPECT_EQ(rig.backend->sources.size(), opened);
    EXPECT_EQ(rig.manager->currentTime(), 4.0);
    EXPECT_EQ(rig.manager->markers().inSeconds, 4.0);
    rig.manager->loadVideo(rig.clip(QStringLiteral("b.mov")));
    EXPECT_FALSE(rig.manager->isReady());
    EXPECT_EQ(rig.manager->currentTime(), 0.0);
    EXPECT_TRUE(rig.manager->markers().isEmpty());
    // Back to the first: its markers come from the sidecar cache.
    rig.manager->loadVideo(a);
    EXPECT_EQ(rig.manager->markers().inSeconds, 4.0);
}

TEST(VideoPlayerManager, MarkerRules) {
    VideoPlayerManagerRig rig;
    const QString clip = rig.ready(20);
    const QString sidecar = VideoMarkerService::sidecarPath(clip);
    rig.backend->setPosition(10);
    rig.manager->markInAtCurrent();
    rig.backend->setPosition(5);
    rig.manager->markOutAtCurrent();
    EXPECT_EQ(rig.manager->markers(), (VideoMarkers{std::nullopt, 5.0}));
    rig.manager->markInAtCurrent();  // equal to OUT: OUT goes
    EXPECT_EQ(rig.manager->markers(), (VideoMarkers{5.0, std::nullopt}));
    EXPECT_TRUE(QFile::exists(sidecar));
    rig.manager->clearInMarker();
    EXPECT_TRUE(rig.manager->markers().isEmpty());
    EXPECT_FALSE(QFile::exists(sidecar));

    // Nothing happens on a clip that is still loading.
    rig.manager->loadVideo(rig.clip(QStringLiteral("slow.mov")));
    rig.manager->markInAtCurrent();
    rig.manager->jumpToIn();
    EXPECT_TRUE(rig.manager->markers().isEmpty());
    EXPECT_FALSE(QFile::exists(VideoMarkerService::sidecarPath(rig.dir.filePath(QStringLiteral("slow.mov")))));
}

TEST(VideoPlayerManager, MarkerSaveFailureIsShown) {
    VideoPlayerManagerRig rig;
    const QString clip = rig.ready(20);
    // A folder where the sidecar would go: nothing can be written there.
    QDir().mkpath(VideoMarkerService::sidecarPath(clip));
    QSignalSpy messages(rig.manager.get(), &VideoPlayerManager::message);
    rig.backend->setPosition(3);
    rig.manager->markInAtCurrent();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(rig.manager->markers().inSeconds, 3.0);
}

TEST(VideoPlayerManager, MeterFollowsTheClipsSound) {
    VideoPlayerManagerRig rig;
    rig.ready();
    rig.backend->level = {0.8f, 0.4f};
    rig.manager->setVolume(0.5f);
    rig.manager->play();
    rig.manager->startAudioMeter();  // a second start keeps one timer
    rig.clock.advanceForTesting(1.0);
    EXPECT_NEAR(rig.manager->audioLevelL(), 0.4, 0.01);
    EXPECT_NEAR(rig.manager->audioLevelR(), 0.2, 0.01);
    rig.manager->toggleMute();
    rig.clock.advanceForTesting(2.0);
    EXPECT_LT(rig.manager->audioLevelL(), 0.01);
    rig.manager->toggleMute();
    rig.clock.advanceForTesting(1.0);
    rig.manager->pause();
    EXPECT_EQ(rig.manager->audioLevelL(), 0.0f);
    EXPECT_FALSE(rig.manager->isMeterRunning());
}

TEST(VideoPlayerManager, LutApplyToggleRemoveAndRecentList) {
    VideoPlayerManagerRig rig;
    const QString a = writeCube(rig.dir.filePath(QStringLiteral("a.cube")));
    const auto lutA = LUTService::parseFile(a);
    ASSERT_TRUE(lutA);
    // No video: nothing.
    rig.manager->applyLUT(*lutA);
    BackgroundWork::finish();
    EXPECT_FALSE(rig.manager->lutApplied());
    // Toggle with nothing to apply does nothing.
    rig.ready();
    rig.manager->toggleLUT();
    BackgroundWork::finish();
    EXPECT_FALSE(rig.manager->lutApplied());

    rig.manager->chooseLUT(*lutA);
    QTRY_VERIFY(rig.manager->lutApplied());
    EXPECT_TRUE(rig.backend->frameFilter());
    rig.manager->toggleLUT();
    EXPECT_FALSE(rig.manager->lutApplied());
    EXPECT_FALSE(rig.backend->frameFilter());
    rig.manager->toggleLUT();
    QTRY_VERIFY(rig.manager->lutApplied());
    EXPECT_EQ(rig.manager->activeLUT()->url, a);

    // J sets the filter aside, K puts it back.
    rig.manager->jklScrub('j');
    EXPECT_FALSE(rig.backend->frameFilter());
    EXPECT_TRUE(rig.manager->lutApplied());
    rig.manager->jklScrub('k');
    EXPECT_TRUE(rig.backend->frameFilter());

    // Removing while an application is on its way: it never lands.
    rig.manager->applyLUT(*lutA);
    rig.manager->removeLUT();
    BackgroundWork::finish();
    EXPECT_FALSE(rig.manager->lutApplied());
    EXPECT_FALSE(rig.backend->frameFilter());

    // Another video before the application lands: that one stays plain.
    rig.manager->applyLUT(*lutA);
    rig.manager->loadVideo(rig.clip(QStringLiteral("other.mov")));
    BackgroundWork::finish();
    EXPECT_FALSE(rig.manager->lutApplied());
}

TEST(VideoPlayerManager, RecentLutsKeepTenAndTheLatestThreeComeBackAfterARestart) {
    QStringList paths;
    {
        VideoPlayerManagerRig rig;
        for (int i = 0; i < 11; ++i) {
            const QString p = writeCube(rig.dir.filePath(QStringLiteral("l%1.cube").arg(i)));
            paths << p;
            rig.manager->addToRecentLUTs(*LUTService::parseFile(p));
        }
        rig.manager->addToRecentLUTs(*LUTService::parseFile(paths[5]));
        ASSERT_EQ(rig.manager->recentLUTs().size(), 10);
        EXPECT_EQ(rig.manager->recentLUTs().first().url, paths[5]);
        const QStringList stored = *rig.defaults.stringArray(QStringLiteral("recentLUTURLs"));
        EXPECT_EQ(stored.size(), 10);
        EXPECT_EQ(stored.first(), paths[5]);
        EXPECT_FALSE(stored.contains(paths[0]));
        EXPECT_EQ(rig.defaults.integer(QStringLiteral("recentLUTs_count")), 10);

        // A restart on the same settings: the three latest, the first active, nothing applied; the
        // resolved bookmarks are left as they are.
        auto fake = std::make_unique<FakeVideoBackend>();
        VideoPlayerManager again(std::move(fake), &rig.defaults);
        QSignalSpy loaded(&again, &VideoPlayerManager::recentLUTsLoaded);
        ASSERT_TRUE(loaded.wait(2000));
        ASSERT_EQ(again.recentLUTs().size(), 3);
        EXPECT_EQ(again.activeLUT()->url, paths[5]);
        EXPECT_EQ(again.recentLUTs()[1].url, stored[1]);
        EXPECT_FALSE(again.lutApplied());
        EXPECT_EQ(rig.defaults.stringArray(QStringLiteral("recentLUTURLs"))->size(), 10);

        // Paths only (no bookmarks), the first file gone: the next ones, and both stores rewritten to them.
        rig.defaults.setInteger(QStringLiteral("recentLUTs_count"), 0);
        QFile::remove(paths[5]);
        VideoPlayerManager third(std::make_unique<FakeVideoBackend>(), &rig.defaults);
        QSignalSpy loaded3(&third, &VideoPlayerManager::recentLUTsLoaded);
        ASSERT_TRUE(loaded3.wait(2000));
        ASSERT_EQ(third.recentLUTs().size(), 2);
        EXPECT_EQ(third.activeLUT()->url, stored[1]);
        EXPECT_EQ(*rig.defaults.stringArray(QStringLiteral("recentLUTURLs")), (QStringList{stored[1], stored[2]}));
        EXPECT_EQ(rig.defaults.integer(QStringLiteral("recentLUTs_count")), 2);
    }
}

TEST(VideoPlayerManager, LogFootageGetsTheActiveLutOthersLoseIt) {
    VideoPlayerManagerRig rig;
    const auto lut = LUTService::parseFile(writeCube(rig.dir.filePath(QStringLiteral("look.cube"))));
    ASSERT_TRUE(lut);
    rig.manager->chooseLUT(*lut);  // chosen before any clip: the next LOG clip takes it
    rig.metadata.codec = QStringLiteral("avc1");
    QDir().mkpath(rig.dir.filePath(QStringLiteral("A7S_SLOG3")));
    rig.manager->loadVideo(rig.clip(QStringLiteral("A7S_SLOG3/C0001.MP4")));
    rig.backend->becomeReady(5);
    QTRY_VERIFY(rig.manager->videoMetadata().has_value());
    EXPECT_TRUE(rig.manager->isLOGVideo());
    QTRY_VERIFY(rig.manager->lutApplied());

    rig.manager->loadVideo(rig.clip(QStringLiteral("party.mp4")));
    rig.backend->becomeReady(5);
    QTRY_VERIFY(rig.manager->videoMetadata().has_value());
    EXPECT_FALSE(rig.manager->isLOGVideo());
    EXPECT_FALSE(rig.manager->lutApplied());
    EXPECT_EQ(rig.manager->activeLUT()->url, lut->url);

    // Switched off: LOG footage stays as it is.
    rig.manager->setAutoApplyLUT(false);
    rig.manager->loadVideo(rig.clip(QStringLiteral("A7S_SLOG3/C0002.MP4")));
    QTRY_VERIFY(rig.manager->videoMetadata().has_value());
    BackgroundWork::finish();
    EXPECT_FALSE(rig.manager->lutApplied());
}

// Metadata that comes after the user chose a LUT for an ordinary clip does not take the LUT away.
TEST(VideoPlayerManager, AChosenLutSurvivesMetadataThatComesLater) {
    VideoPlayerManagerRig rig;
    auto release = std::make_shared<std::atomic<bool>>(false);
    rig.manager->setMetadataReaderForTesting([release](const QString&, const std::atomic<bool>* cancelled) {
        while (!release->load() && !cancelled->load()) QThread::msleep(2);
        VideoMetadata m;
        m.codec = QStringLiteral("avc1");
        return m;
    });
    rig.ready(5, QStringLiteral("party.mp4"));
    rig.manager->chooseLUT(*LUTService::parseFile(writeCube(rig.dir.filePath(QStringLiteral("look.cube")))));
    QTRY_VERIFY(rig.manager->lutApplied());
    release->store(true);
    QTRY_VERIFY(rig.manager->videoMetadata().has_value());
    EXPECT_FALSE(rig.manager->isLOGVideo());
    EXPECT_TRUE(rig.manager->lutApplied());
    EXPECT_NE(rig.backend->frameFilter(), nullptr);
}

TEST(VideoPlayerManager, ACancelledExtractionPublishesNothing) {
    VideoPlayerManagerRig rig;
    std::atomic<int> calls{0};
    rig.manager->setMetadataReaderForTesting([&](const QString& path, const std::atomic<bool>* cancelled) {
        ++calls;
        if (path.endsWith(QLatin1String("first.mov")))
            while (!cancelled->load()) QThread::msleep(2);
        VideoMetadata m;
        m.codec = path.endsWith(QLatin1String("first.mov")) ? QStringLiteral("old!") : QStringLiteral("new!");
        return m;
    });
    rig.manager->loadVideo(rig.clip(QStringLiteral("first.mov")));
    QTRY_COMPARE(calls.load(), 1);
    rig.manager->loadVideo(rig.clip(QStringLiteral("second.mov")));
    QTRY_VERIFY(rig.manager->videoMetadata().has_value());
    BackgroundWork::finish();
    EXPECT_EQ(rig.manager->videoMetadata()->codec, QStringLiteral("new!"));
}

}  // namespace
