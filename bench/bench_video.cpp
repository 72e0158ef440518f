// Video player figures on a camera-like 1080p H.264 clip (10 s, 30 fps, a key frame every second):
// the exact seek to a random frame as the player does it (one decoder per clip) beside OpenCV's
// FFmpeg capture seeking the same frames; the current-frame export (decode, JPEG 95, atomic
// write); the LUT preview pass (33-point table, trilinear, all cores) on a 1080p and a 4K frame
// beside ImageMagick's Hald CLUT on the same 1080p frame and table; the conversion of a playing
// 1080p and 4K frame into the picture shown; the resident size of the player
// while it switches 200 times between a 4K HEVC clip and a 720p H.264 clip with sound.
//
//   bench_video [--fixtures DIR] [benchmark flags]
#include "support/VideoFixtures.h"
#include "platform/ProcessMemory.h"
#include "platform/UserDefaults.h"
#include "video/LUTService.h"
#include "video/QtVideoBackend.h"
#include "video/VideoDecoder.h"
#include "video/VideoFrameConverter.h"
#include "video/VideoPlayerManager.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>

#include <opencv2/core/utility.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

QString g_fixtures;
constexpr int kFrames = 300;
constexpr double kFps = 30.0;

QString clip() { return g_fixtures + QStringLiteral("/clip1080.mp4"); }

bool writeClip() {
    if (QFileInfo::exists(clip())) return true;
    QDir().mkpath(g_fixtures);
    VideoFixtures::Spec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = kFrames;
    spec.gop = 30;
    spec.picture = VideoFixtures::Picture::moving;
    return VideoFixtures::write(clip(), spec);
}

// A grade: warm highlights, teal shadows.
LUTService::LUTData grade() {
    QString text = QStringLiteral("LUT_3D_SIZE 33\n");
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r) {
                const double R = r / 32.0, G = g / 32.0, B = b / 32.0, lum = (R + G + B) / 3;
                text += QString::asprintf("%.5f %.5f %.5f\n", std::min(1.0, 0.9 * R + 0.25 * lum), 0.95 * G,
                                          std::min(1.0, 0.7 * B + 0.3 * (1 - lum)));
            }
    return *LUTService::parseCubeText(text, QStringLiteral("grade"));
}

std::vector<int> randomFrames(int n) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, kFrames - 1);
    std::vector<int> out(n);
    for (int& f : out) f = pick(rng);
    return out;
}

void BM_ExactSeek_1080p(benchmark::State& state) {
    static VideoDecoder decoder;
    static const bool opened = decoder.open(clip());
    static const std::vector<int> frames = randomFrames(1000);
    static size_t next = 0;
    if (!opened) {
        state.SkipWithError("clip not readable");
        return;
    }
    for (auto _ : state) {
        const QImage img = decoder.frameAt((frames[next++ % frames.size()] + 0.5) / kFps);
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_Peer_OpenCVSeek_1080p(benchmark::State& state) {
    static cv::VideoCapture capture(clip().toStdString(), cv::CAP_FFMPEG);
    static const std::vector<int> frames = randomFrames(1000);
    static size_t next = 0;
    if (!capture.isOpened()) {
        state.SkipWithError("OpenCV could not open the clip");
        return;
    }
    cv::Mat frame;
    for (auto _ : state) {
        capture.set(cv::CAP_PROP_POS_FRAMES, frames[next++ % frames.size()]);
        capture.read(frame);
        benchmark::DoNotOptimize(frame.data);
    }
}

void BM_FrameExport_1080p(benchmark::State& state) {
    QTemporaryDir dir;
    const std::vector<int> frames = randomFrames(100);
    size_t next = 0;
    for (auto _ : state) {
        const QString failure = VideoPlayerManager::writeFrame(clip(), (frames[next++ % frames.size()] + 0.5) / kFps,
                                                               dir.filePath(QStringLiteral("frame.jpg")));
        if (!failure.isEmpty()) state.SkipWithError("export failed");
    }
}

QImage frame1080() {
    static QImage frame = [] {
        VideoDecoder d;
        d.open(clip());
        return d.frameAt(5.0);
    }();
    return frame;
}

void lutPass(benchmark::State& state, QImage image) {
    static const LUTService::Lut3D lut(grade());
    for (auto _ : state) {
        lut.apply(image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LutPass_1080p(benchmark::State& state) { lutPass(state, frame1080()); }
// The cost on one core: what the pass needs of each core when the machine is busy.
void BM_LutPass_1080p_OneCore(benchmark::State& state) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    lutPass(state, frame1080());
    cv::setNumThreads(threads);
}
void BM_LutPass_4K(benchmark::State& state) {
    lutPass(state, frame1080().scaled(3840, 2160, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// ImageMagick applies the same table as a Hald image (level 8: 64 points a side) to the same
// frame, PPM in and out; the figure includes its start and file transfer.
void BM_Peer_ImageMagickHaldClut_1080p(benchmark::State& state) {
    QString convert = QStandardPaths::findExecutable(QStringLiteral("convert-im6.q16"));
    if (convert.isEmpty()) convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick not installed");
        return;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("frame.ppm"));
    const QString hald = dir.filePath(QStringLiteral("hald.ppm"));
    const QString out = dir.filePath(QStringLiteral("out.ppm"));
    frame1080().convertToFormat(QImage::Format_RGB888).save(in, "PPM");
    const LUTService::Lut3D lut(grade());
    QImage h(512, 512, QImage::Format_RGB32);
    // The identity Hald image of level 8, turned by the same LUT the player applies.
    const auto level = [](int v) { return (v * 255 + 31) / 63; };
    for (int i = 0; i < 512 * 512; ++i) {
        const int r = i % 64, g = (i / 64) % 64, b = i / 4096;
        h.setPixel(i % 512, i / 512, qRgb(level(r), level(g), level(b)));
    }
    lut.apply(h);
    h.convertToFormat(QImage::Format_RGB888).save(hald, "PPM");
    for (auto _ : state) {
        if (QProcess::execute(convert, {in, hald, QStringLiteral("-hald-clut"), out}) != 0) state.SkipWithError("convert failed");
    }
}

// A playing frame as the engine hands it over (planar 4:2:0), turned into the picture shown.
void playingFrame(benchmark::State& state, QSize size) {
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    if (!frame.map(QVideoFrame::WriteOnly)) {
        state.SkipWithError("could not map a frame");
        return;
    }
    for (int p = 0; p < frame.planeCount(); ++p) std::memset(frame.bits(p), 100 + 20 * p, size_t(frame.mappedBytes(p)));
    frame.unmap();
    VideoFrameConverter converter(VideoPictureLook{});
    for (auto _ : state) {
        const QImage picture = converter.convert(frame);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_PlayingFrame_1080p(benchmark::State& state) { playingFrame(state, QSize(1920, 1080)); }
void BM_PlayingFrame_4K(benchmark::State& state) { playingFrame(state, QSize(3840, 2160)); }

// Two clips the player switches between: 4K HEVC (H.264 when the HEVC encoder is not built in)
// and 720p H.264 with sound, each two seconds.
QStringList switchClips() {
    const QString big = g_fixtures + QStringLiteral("/switch4k.mp4");
    const QString small = g_fixtures + QStringLiteral("/switch720.mp4");
    const char* hevc = VideoFixtures::hasEncoder("libx265") ? "libx265" : "libx264";
    if (!QFileInfo::exists(big) &&
        !VideoFixtures::write(big, {.width = 3840, .height = 2160, .frames = 60, .codec = hevc, .gop = 30,
                                    .picture = VideoFixtures::Picture::moving}))
        return {};
    if (!QFileInfo::exists(small) &&
        !VideoFixtures::write(small, {.width = 1280, .height = 720, .frames = 60, .picture = VideoFixtures::Picture::moving,
                                      .audio = true}))
        return {};
    return {big, small};
}

// Opens the clips one after the other as a person moving through a folder does, waiting for
// each picture; reports the resident size after the first round and after the last switch.
void BM_SwitchClips_4K_720p(benchmark::State& state) {
    const QStringList clips = switchClips();
    if (clips.isEmpty()) {
        state.SkipWithError("could not write the clips");
        return;
    }
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    const int switches = int(state.range(0));
    for (auto _ : state) {
        VideoPlayerManager manager(std::make_unique<QtVideoBackend>(), &defaults);
        const auto open = [&](const QString& clip) {
            manager.loadVideo(clip);
            return QTest::qWaitFor([&] { return manager.isReady() && !manager.player().currentFrame().isNull(); }, 30000);
        };
        double startMB = 0;
        for (int i = 0; i < switches; ++i) {
            if (!open(clips[i % 2])) {
                state.SkipWithError("a clip did not open");
                return;
            }
            if (i == 1) startMB = BenchSupport::currentRssMB();
        }
        manager.cleanup();
        QTest::qWait(500);  // the last clip's workers let go of it
        const double endMB = BenchSupport::currentRssMB();
        state.counters["rss_after_2_MB"] = startMB;
        state.counters["rss_after_all_MB"] = endMB;
        state.counters["growth_MB"] = endMB - startMB;
    }
}

}  // namespace

BENCHMARK(BM_PlayingFrame_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayingFrame_4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SwitchClips_4K_720p)->Arg(200)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExactSeek_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true);
BENCHMARK(BM_Peer_OpenCVSeek_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameExport_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_LutPass_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LutPass_1080p_OneCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LutPass_4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peer_ImageMagickHaldClut_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    g_fixtures = args.fixtures + "/video";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ProcessMemory::configure();  // as the application does at start
    QGuiApplication app(argc, argv);
    if (!writeClip()) {
        std::fprintf(stderr, "could not write the fixture clip\n");
        return 1;
    }
    std::fprintf(stderr, "clip %s (%lld bytes, %d frames 1920x1080)\n", qPrintable(clip()), QFileInfo(clip()).size(), kFrames);
    return BenchSupport::runBenchmarks(args);
}
