// FFmpeg access on generated clips (each frame a grey level naming it) and the real engine.
#include "support/Fixtures.h"
#include "support/VideoFixtures.h"
#include "video/QtVideoBackend.h"
#include "video/VideoDecoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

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
    EXPECT_DOUBLE_EQ(m.frameDuration(), 1001.0 / 30000);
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

TEST(QtVideoBackend, PlaysTheSampleVideo) {
    const QString sample = Fixtures::sampleVideo();
    if (sample.isEmpty()) GTEST_SKIP() << "no OpenCV sample video is installed";
    QtVideoBackend backend;
    if (!backend.canPlay()) GTEST_SKIP() << "Qt Multimedia could not create a player here";
    backend.setSource(sample);
    QTRY_COMPARE_WITH_TIMEOUT(int(backend.status()), int(VideoItemStatus::ready), 10000);
    backend.setRate(1.0);
    QSignalSpy frames(&backend, &VideoBackend::frameChanged);
    if (!frames.wait(5000))
        GTEST_SKIP() << "no video sink delivered frames on this platform (audio output: "
                     << (backend.hasAudioOutput() ? "yes" : "none") << ")";
    QTest::qWait(600);
    EXPECT_GT(backend.currentTime(), 0.2);
    EXPECT_FALSE(backend.currentFrame().isNull());
    backend.setRate(0);
    const double pausedAt = backend.currentTime();
    QTest::qWait(200);
    EXPECT_DOUBLE_EQ(backend.currentTime(), pausedAt);
}

}  // namespace
