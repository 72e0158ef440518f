// Develop render chain speed: renderFast on the preview's 2560 x 1707 base decoded from a 24 MP
// camera-like JPEG, one render per slider step (every chain step on; without straighten; a single
// exposure step), and renderToJPEG of the 24 MP file end to end beside libvips' command line
// applying a linear + crop + jpegsave to the same file.
//
//   bench_adjustments [--fixtures DIR] [benchmark flags]
#include "adjustments/DevelopPipeline.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "support/Fixtures.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString g_fixtures;
QImage g_base;
constexpr QSize kCameraSize{6000, 4000};

QString camera() { return g_fixtures + QStringLiteral("/camera24.jpg"); }

bool writeCamera() {
    if (QFileInfo::exists(camera())) return true;
    QDir().mkpath(g_fixtures);
    // A gradient with fine grain compresses like a photograph (about 8 MB at quality 90).
    QImage img = Fixtures::makeImage(kCameraSize, Fixtures::Content::gradient, QColor(150, 120, 90), 7);
    Fixtures::addGrain(img, 7);
    QFile f(camera());
    if (!f.open(QIODevice::WriteOnly) || f.write(Fixtures::encodeJpeg(img, 90)) <= 0) return false;
    f.close();
    Fixtures::Metadata meta;
    meta.make = QStringLiteral("Korvanel");
    meta.model = QStringLiteral("Bench");
    meta.orientation = 1;
    meta.dateTimeOriginal = QStringLiteral("2024:05:01 10:20:30");
    return Fixtures::writeMetadata(camera(), meta);
}

DevelopSettings everyStep(bool straighten) {
    DevelopSettings s;
    s.wbAuto = true;
    s.temperature = 20;
    s.tint = -10;
    s.exposure = 0.3;
    s.exposureAuto = true;
    s.contrast = 20;
    s.levelsBlack = 0.02;
    s.levelsWhite = 0.97;
    s.levelsGamma = 1.1;
    s.curveAuto = true;
    s.curvePoints = {{0, 0}, {0.3, 0.25}, {0.7, 0.78}, {1, 1}};
    s.toneHighlights = -30;
    s.toneLights = 10;
    s.toneDarks = 15;
    s.toneShadows = 25;
    s.cropRotation = straighten ? 3.5 : 0;
    s.cropRect = QRectF(0.05, 0.05, 0.9, 0.9);
    return s;
}

// One render per slider step: the exposure moves by 0.1 EV each iteration.
void renderSteps(benchmark::State& state, DevelopSettings s) {
    int step = 0;
    for (auto _ : state) {
        s.exposure = 0.1 * (step++ % 20);
        QImage out = DevelopPipeline::renderFast(g_base, s);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(g_base.width()).arg(g_base.height()).toStdString());
}

void BM_RenderFast_AllSteps(benchmark::State& state) { renderSteps(state, everyStep(true)); }
void BM_RenderFast_AllStepsNoStraighten(benchmark::State& state) { renderSteps(state, everyStep(false)); }
void BM_RenderFast_ExposureOnly(benchmark::State& state) { renderSteps(state, DevelopSettings()); }
void BM_RenderFast_StraightenOnly(benchmark::State& state) {
    DevelopSettings s;
    s.cropRotation = 3.5;
    renderSteps(state, s);
}

// Straightening anew at every step (the angle changes), so the warp is never reused.
void BM_RenderFast_AllStepsTurningEachStep(benchmark::State& state) {
    DevelopSettings s = everyStep(true);
    int step = 0;
    for (auto _ : state) {
        s.cropRotation = 3.5 + 0.5 * (step++ % 10);
        QImage out = DevelopPipeline::renderFast(g_base, s);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_RenderToJPEG_24MP(benchmark::State& state) {
    QTemporaryDir out;
    DevelopSettings s;
    s.exposure = 0.26;  // a gain of 1.2
    s.cropRect = QRectF(0.1, 0.1, 0.8, 0.8);
    for (auto _ : state) {
        if (!DevelopPipeline::renderToJPEG(camera(), s, out.filePath(QStringLiteral("out.jpg")), 0.9))
            state.SkipWithError("renderToJPEG failed");
    }
}

// The peer: libvips' command line on the same file, a linear (x1.2) on a crop of the same area,
// saved at the same quality; two processes, as a script would run it.
void BM_VipsLinearCropJpegsave_24MP(benchmark::State& state) {
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
    if (vips.isEmpty()) return state.SkipWithError("vips not installed");
    QTemporaryDir out;
    const QString mid = out.filePath(QStringLiteral("crop.v"));
    const QString dest = out.filePath(QStringLiteral("out.jpg[Q=90]"));
    const QStringList crop{QStringLiteral("extract_area"), camera(), mid, QStringLiteral("600"), QStringLiteral("400"),
                           QStringLiteral("4800"), QStringLiteral("3200")};
    const QStringList linear{QStringLiteral("linear"), mid, dest, QStringLiteral("1.2"), QStringLiteral("0")};
    for (auto _ : state) {
        for (const QStringList& args : {crop, linear}) {
            QProcess p;
            p.start(vips, args);
            if (!p.waitForFinished(60000) || p.exitCode() != 0) return state.SkipWithError("vips failed");
        }
    }
}

}  // namespace

BENCHMARK(BM_RenderFast_AllSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFast_AllStepsNoStraighten)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFast_ExposureOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFast_StraightenOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFast_AllStepsTurningEachStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderToJPEG_24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VipsLinearCropJpegsave_24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    g_fixtures = args.fixtures + "/adjustments";
    BenchSupport::useHome(g_fixtures + "/../bench-home");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Korvanel"));
    if (!writeCamera()) {
        std::fprintf(stderr, "could not write the fixture\n");
        return 1;
    }
    // The preview's base: the screen stage the preview decodes (long edge 2560).
    g_base = PreviewImageCache::loadOptimized(camera(), 2560);
    std::fprintf(stderr, "base %dx%d from %s (%lld bytes)\n", g_base.width(), g_base.height(), qPrintable(camera()),
                 QFileInfo(camera()).size());
    return BenchSupport::runBenchmarks(args);
}
