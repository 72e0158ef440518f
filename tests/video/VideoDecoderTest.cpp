// FFmpeg access on generated clips (each frame a grey level naming it) and the real engine.
#include "support/Fixtures.h"
#include "support/VideoFixtures.h"
#include "video/QtVideoBackend.h"
#include "video/VideoDecoder.h"
#include "video/VideoPlayerManager.h"
#include "support/SetupTools.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

double meanGrey(const QImage& image) {
    const QImage small = image.scaled(16, 16).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) sum += qGray(small.pixel(x, y));
    return sum / 256;
}

struct Clip {
    explicit Clip(VideoFixtures::Spec spec = {}, const char* name = "clip.mp4") {
        path = dir.filePath(QLatin1String(name));
        ok = VideoFixtures::write(path, spec);
    }
    QTemporaryDir dir;
    QString path;
    bool ok = false;
};

TEST(VideoDecoder, ExactFrameAtAnyTimeInAnyOrder) {
    Clip clip;
    ASSERT_TRUE(clip.ok);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(clip.path));
    EXPECT_NEAR(decoder.duration(), 2.0, 0.05);
    EXPECT_NEAR(decoder.frameDuration(), 1.0 / 30, 1e-9);
    // Times inside frames and on their starts, forward, backward and across key frames.
    const double times[] = {0, 1.0, 0.5, 1.0 / 30, 1.99, 0.4, 0.41, 0.45, 1.2334, 0.0};
    for (const double t : times) {
        double shown = -1;
        const QImage frame = decoder.frameAt(t, &shown);
        ASSERT_FALSE(frame.isNull()) << t;
        const int expected = int(std::floor(t * 30 + 1e-6));
        EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(frame)), expected) << t;
        EXPECT_NEAR(shown, expected / 30.0, 1e-3) << t;
    }
}

TEST(VideoDecoder, MetadataRotationAndExactRate) {
    VideoFixtures::Spec spec;
    spec.rotation = 90;
    spec.fpsNum = 30000;
    spec.fpsDen = 1001;
    spec.frames = 30;
    Clip clip(spec, "phone.mov");
    ASSERT_TRUE(clip.ok);
    const VideoMetadata m = VideoDecoder::readMetadata(clip.path);
    EXPECT_EQ(m.width, 96);
    EXPECT_EQ(m.height, 160);
    EXPECT_EQ(m.codec, QStringLiteral("avc1"));
    EXPECT_EQ(m.codecDescription, QStringLiteral("H.264"));
    EXPECT_EQ(m.fpsNum, 30000);
    EXPECT_EQ(m.fpsDen, 1001);
    EXPECT_GT(m.fileSize, 0);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(clip.path));
    const QImage frame = decoder.frameAt(0.5);
    EXPECT_EQ(frame.size(), QSize(96, 160));  // upright
}

TEST(VideoDecoder, AudioEnvelope) {
    VideoFixtures::Spec spec;
    spec.audio = true;
    spec.toneLevel = 0.5;
    Clip loud(spec);
    ASSERT_TRUE(loud.ok);
    const auto env = VideoDecoder::audioEnvelope(loud.path);
    ASSERT_FALSE(env.isEmpty());
    EXPECT_GT(env.at(0.5).first, 0.7f);   // a -9 dBFS tone
    EXPECT_GT(env.at(0.5).second, 0.7f);
    EXPECT_LT(env.at(1.7).first, 0.05f);  // silence
    Clip silent;
    EXPECT_TRUE(VideoDecoder::audioEnvelope(silent.path).isEmpty());
    EXPECT_EQ(VideoDecoder::readMetadata(loud.path).audioChannels, 2);
}

TEST(VideoDecoder, UnreadableFiles) {
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.mov"));
    QFile f(junk);
    f.open(QIODevice::WriteOnly);
    f.write("not a movie");
    f.close();
    VideoDecoder decoder;
    EXPECT_FALSE(decoder.open(junk));
    EXPECT_TRUE(decoder.frameAt(1).isNull());
    EXPECT_EQ(VideoDecoder::readMetadata(junk).codec, QString());
}

TEST(QtVideoBackend, SeeksStepsAndPlaysARealClip) {
    Clip clip;
    ASSERT_TRUE(clip.ok);
    QtVideoBackend backend;
    QSignalSpy status(&backend, &VideoBackend::statusChanged);
    backend.setSource(clip.path);
    QTRY_COMPARE_WITH_TIMEOUT(int(backend.status()), int(VideoItemStatus::ready), 10000);
    EXPECT_NEAR(backend.duration(), 2.0, 0.05);
    bool done = false;
    backend.seek(1.0, 0, 0, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(backend.currentFrame())), 30);
    backend.stepByCount(1);
    QTRY_COMPARE_WITH_TIMEOUT(VideoFixtures::frameOfLevel(meanGrey(backend.currentFrame())), 31, 5000);
    backend.stepByCount(-1);
    backend.stepByCount(-1);
    QTRY_COMPARE_WITH_TIMEOUT(VideoFixtures::frameOfLevel(meanGrey(backend.currentFrame())), 29, 5000);

    // A failed file.
    QtVideoBackend other;
    other.setSource(clip.dir.filePath(QStringLiteral("missing.mov")));
    QTRY_COMPARE_WITH_TIMEOUT(int(other.status()), int(VideoItemStatus::failed), 5000);
}

// Largest channel error, and the mean error, of the bars at the middle of each bar.
struct BarError {
    int worst = 255;
    double mean = 255;
};
BarError barError(const QImage& picture) {
    BarError e{0, 0};
    const QList<QColor>& bars = VideoFixtures::barColours();
    const int width = picture.width() / int(bars.size()) & ~1;
    for (int i = 0; i < bars.size(); ++i) {
        const QColor got = picture.pixelColor(i * width + width / 2, picture.height() / 2);
        for (const int d : {got.red() - bars[i].red(), got.green() - bars[i].green(), got.blue() - bars[i].blue()}) {
            e.worst = std::max(e.worst, std::abs(d));
            e.mean += std::abs(d) / (3.0 * bars.size());
        }
    }
    return e;
}

// The first frame the engine shows while playing.
QImage playingFrame(QtVideoBackend& backend) {
    backend.setRate(1.0);
    QSignalSpy frames(&backend, &VideoBackend::frameChanged);
    const bool shown = frames.wait(20000);
    const QImage frame = backend.currentFrame();
    backend.setRate(0);
    return shown ? frame : QImage();
}

TEST(VideoPictures, ColoursFollowTheClipsMatrixWhenPausedPlayingAndExported) {
    struct Case {
        const char* name;
        int width, height;
        bool bt709;
    };
    // A tagged HD clip, and an untagged small one (BT.601, as players take it).
    for (const Case& c : {Case{"bars709.mp4", 1280, 720, true}, Case{"bars601.mp4", 640, 360, false}}) {
        SCOPED_TRACE(c.name);
        VideoFixtures::Spec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.frames = 30;
        spec.picture = VideoFixtures::Picture::bars;
        spec.lossless = true;
        spec.bt709 = c.bt709;
        Clip clip(spec, c.name);
        ASSERT_TRUE(clip.ok);
        QtVideoBackend backend;
        backend.setSource(clip.path);
        QTRY_COMPARE_WITH_TIMEOUT(int(backend.status()), int(VideoItemStatus::ready), 20000);
        const QImage paused = backend.currentFrame();
        const BarError still = barError(paused);
        EXPECT_LE(still.worst, 3);
        EXPECT_LT(still.mean, 1.0);
        const QString exported = clip.dir.filePath(QStringLiteral("still.png"));
        ASSERT_EQ(VideoPlayerManager::writeFrame(clip.path, 0.5, exported), QString());
        EXPECT_EQ(QImage(exported).convertToFormat(QImage::Format_RGB32), paused);
        if (!backend.canPlay()) continue;
        const QImage playing = playingFrame(backend);
        ASSERT_FALSE(playing.isNull());
        EXPECT_EQ(playing, paused) << "the picture changes when play is toggled";
    }
}

TEST(VideoPictures, APortraitClipPlaysUprightAsWhenPaused) {
    VideoFixtures::Spec spec;
    spec.width = 320;
    spec.height = 180;
    spec.rotation = 90;
    spec.picture = VideoFixtures::Picture::corner;
    Clip clip(spec, "portrait.mp4");
    ASSERT_TRUE(clip.ok);
    QtVideoBackend backend;
    REQUIRE_INSTALLED(backend.canPlay(), "Qt Multimedia's player (libqt6multimedia6)");
    backend.setSource(clip.path);
    QTRY_COMPARE_WITH_TIMEOUT(int(backend.status()), int(VideoItemStatus::ready), 20000);
    // The stored top-left block turned a quarter clockwise: top right of an upright picture.
    const auto upright = [](const QImage& frame) {
        return frame.size() == QSize(180, 320) && qGray(frame.pixel(170, 10)) > 220 && qGray(frame.pixel(10, 10)) < 100;
    };
    EXPECT_TRUE(upright(backend.currentFrame()));
    const QImage playing = playingFrame(backend);
    ASSERT_FALSE(playing.isNull());
    EXPECT_TRUE(upright(playing)) << playing.width() << "x" << playing.height();
}

TEST(VideoDecoder, StepsAndSeeksByTheFramesOwnTimesOnAVariableRate) {
    VideoFixtures::Spec spec;
    // Bursts of 60 fps, a long 0.1 s frame, 30 fps: no constant rate fits.
    spec.times = {0.0, 1 / 60.0, 2 / 60.0, 3 / 60.0, 0.1, 0.2, 0.2 + 1 / 30.0, 0.2 + 2 / 30.0, 0.3, 0.35, 0.5, 0.52};
    spec.gop = 5;
    Clip clip(spec, "vfr.mp4");
    ASSERT_TRUE(clip.ok);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(clip.path));
    const int last = int(spec.times.size()) - 1;
    // Forward to the end, one frame at a time, then back to the start.
    double at = -1;
    for (int i = 1; i <= last + 1; ++i) {
        const QImage f = decoder.step(std::numeric_limits<double>::quiet_NaN(), 1, &at);
        const int expected = std::min(i, last);
        EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(f)), expected) << i;
        EXPECT_NEAR(at, spec.times[size_t(expected)], 1e-4) << i;
    }
    for (int i = last - 1; i >= -1; --i) {
        const QImage f = decoder.step(at, -1, &at);
        const int expected = std::max(i, 0);
        EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(f)), expected) << i;
        EXPECT_NEAR(at, spec.times[size_t(expected)], 1e-4) << i;
    }
    // The frame on screen at a time is the last one starting at or before it, whatever the order.
    for (const double t : {0.45, 0.04, 0.099, 0.25, 0.1, 0.6, 0.0, 0.34}) {
        int expected = 0;
        for (int i = 0; i <= last; ++i)
            if (spec.times[size_t(i)] <= t + 1e-6) expected = i;
        const QImage f = decoder.frameAt(t, &at);
        EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(f)), expected) << t;
        EXPECT_NEAR(at, spec.times[size_t(expected)], 1e-4) << t;
    }
}

TEST(VideoPictures, AClipStartingLateOnItsOwnClockCountsFromItsStart) {
    // As a camcorder's transport stream does: the first frame one second into the stream's clock.
    VideoFixtures::Spec spec;
    for (int i = 0; i < 90; ++i) spec.times.push_back(1.0 + i / 30.0);
    Clip clip(spec, "late.mp4");
    ASSERT_TRUE(clip.ok);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open(clip.path));
    double at = -1;
    EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(decoder.frameAt(0, &at))), 0);
    EXPECT_NEAR(at, 0, 1e-6);
    EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(decoder.frameAt(0.5, &at))), 15);
    EXPECT_NEAR(at, 0.5, 1e-4);
    // Playing and pausing lands on a time and picture of the same clock.
    QtVideoBackend backend;
    REQUIRE_INSTALLED(backend.canPlay(), "Qt Multimedia's player (libqt6multimedia6)");
    backend.setSource(clip.path);
    QTRY_COMPARE_WITH_TIMEOUT(int(backend.status()), int(VideoItemStatus::ready), 20000);
    backend.setRate(1.0);
    QTRY_VERIFY_WITH_TIMEOUT(backend.currentTime() > 0.4 && backend.shownFrameTime() > 0.2, 20000);
    backend.setRate(0);
    EXPECT_DOUBLE_EQ(backend.currentTime(), backend.shownFrameTime());
    EXPECT_EQ(VideoFixtures::frameOfLevel(meanGrey(backend.currentFrame())), int(std::lround(backend.currentTime() * 30)));
}

TEST(QtVideoBackend, AFilterSetBeforeTheFirstFrameIsDrawnOnIt) {
    struct Invert final : VideoFrameFilter {
        void apply(QImage& frame) const override { frame.invertPixels(); }
    };
    Clip clip;
    ASSERT_TRUE(clip.ok);
    QtVideoBackend backend;
    backend.setSource(clip.path);
    // The first frame is still being decoded: it can only arrive on a later turn of the main queue.
    backend.setFrameFilter(std::make_shared<Invert>());
    QTRY_COMPARE_WITH_TIMEOUT(int(backend.status()), int(VideoItemStatus::ready), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(meanGrey(backend.currentFrame()) > 200, 5000);  // frame 0 is near black
}

TEST(QtVideoBackend, ABrokenFileFailsWithItsReason) {
    QTemporaryDir dir;
    Clip good;
    ASSERT_TRUE(good.ok);
    QFile source(good.path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const auto write = [&](const char* name, const QByteArray& content) {
        const QString p = dir.filePath(QLatin1String(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return p;
    };
    QByteArray noFrames = bytes;
    // The picture data garbled: the box structure still reads, no frame decodes.
    for (qsizetype i = noFrames.indexOf("mdat") + 4; i < noFrames.size() && i < noFrames.indexOf("moov"); ++i) noFrames[i] = char(0xff);
    struct Case {
        QString path;
        QString reason;
    };
    const QList<Case> cases = {
        {dir.filePath(QStringLiteral("gone.mp4")), QStringLiteral("파일을 읽을 수 없습니다")},
        {write("junk.mov", "not a movie at all"), QStringLiteral("동영상 파일이 아니거나 손상된 파일입니다")},
        {write("cut.mp4", bytes.left(bytes.size() / 3)), QStringLiteral("동영상 파일이 아니거나 손상된 파일입니다")},
        {write("garbled.mp4", noFrames), QStringLiteral("영상을 디코딩할 수 없습니다. 파일이 손상되었을 수 있습니다")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QtVideoBackend backend;
        backend.setSource(c.path);
        QTRY_COMPARE_WITH_TIMEOUT(int(backend.status()), int(VideoItemStatus::failed), 20000);
        EXPECT_EQ(backend.failureReason(), c.reason);
    }
}

TEST(QtVideoBackend, PlaysTheSampleVideo) {
    const QString sample = Fixtures::sampleVideo();
    REQUIRE_INSTALLED(!sample.isEmpty(), "the sample video (opencv-doc)");
    QtVideoBackend backend;
    REQUIRE_INSTALLED(backend.canPlay(), "Qt Multimedia's player (libqt6multimedia6)");
    // Generous bounds: Qt Multimedia decodes on a thread per core, and on a machine busy on every
    // core its first frames take seconds to come (half a minute with fifty copies of this test).
    backend.setSource(sample);
    QTRY_COMPARE_WITH_TIMEOUT(int(backend.status()), int(VideoItemStatus::ready), 60000);
    backend.setRate(1.0);
    // A played frame after the first reaches the screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.shownFrameTime() > 0 && backend.currentTime() > 0.2; }, 120000))
        << "audio output: " << (backend.hasAudioOutput() ? "yes" : "none");
    EXPECT_FALSE(backend.currentFrame().isNull());
    backend.setRate(0);
    const double pausedAt = backend.currentTime();
    // Once Qt's player has stopped and the frames it had sent are handled, none of them moved the time.
    auto* player = backend.findChild<QMediaPlayer*>();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playbackState() == QMediaPlayer::PausedState; }, 20000));
    BackgroundWork::finish();
    EXPECT_DOUBLE_EQ(backend.currentTime(), pausedAt);
}

}  // namespace
