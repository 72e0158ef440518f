// Quality analysis on camera-like 24-megapixel JPEGs (the "exif" set that bench_thumbnails
// writes), beside libvips on the same files in the same run:
//   - the batch analysis of 100 photos with the store's default options, at the machine tier's
//     width (what the app runs) and at 8 at once;
//   - its stages on their own: the one decode per photo, and the face checks on the decoded
//     1280-pixel images;
//   - the near-duplicate grouping of the same 100 photos;
//   - `vipsthumbnail --size 1280` over the same files, one process per core: the decode that an
//     analysis cannot avoid.
//
//   bench_analysis [--fixtures DIR] [benchmark flags]
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "analysis/ImageAnalysisService.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>

#include <vector>

namespace {

using BenchSupport::resetPeakRss;
using BenchSupport::peakRssMB;
using BenchSupport::cpuSeconds;

QString g_fixtures;  // <fixtures>/thumbnails/exif
QString g_out;       // <fixtures>/analysis-out
constexpr int kPhotos = 100;

QStringList files() {
    QStringList out;
    for (const QFileInfo& fi : QDir(g_fixtures).entryInfoList({"*.JPG"}, QDir::Files, QDir::Name))
        out << fi.absoluteFilePath();
    return out.mid(0, kPhotos);
}

QList<PhotoItem> photos() {
    QList<PhotoItem> list;
    for (const QString& path : files()) list.append(PhotoItem{.jpgURL = path});
    return list;
}

// The store's defaults.
AnalysisOptions defaultOptions() {
    AnalysisOptions o;
    o.checkBlur = true;
    o.checkExposure = false;
    o.checkContrast = false;
    o.checkClosedEyes = true;
    o.checkFaceFocus = true;
    o.checkExifInfo = true;
    return o;
}

bool enough(benchmark::State& state, qsizetype n) {
    if (n >= kPhotos) return true;
    state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
    return false;
}

void finish(benchmark::State& state, double cpu, qsizetype n) {
    state.counters["CPU_s"] = cpu / double(state.iterations());
    state.counters["photos/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
}

void BM_Batch(benchmark::State& state, int width) {
    const QList<PhotoItem> list = photos();
    if (!enough(state, list.size())) return;
    resetPeakRss();
    double cpu = 0;
    qsizetype done = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        done = ImageAnalysisService::analyzeBatch(list, defaultOptions(), [] { return false; }, [](int) {}, width).size();
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    if (done != list.size()) state.SkipWithError("some photos were not analysed");
    state.counters["width"] = width > 0 ? width : ImageAnalysisService::batchWidth();
    finish(state, cpu, list.size());
}

void BM_Decode(benchmark::State& state) {
    const QStringList paths = files();
    if (!enough(state, paths.size())) return;
    resetPeakRss();
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        QtConcurrent::blockingMap(paths, [](const QString& p) {
            benchmark::DoNotOptimize(ImageAnalysisService::loadAnalysisImages(p, true));
        });
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    finish(state, cpu, paths.size());
}

void BM_Faces(benchmark::State& state) {
    const QStringList paths = files();
    if (!enough(state, paths.size())) return;
    std::vector<QImage> images;
    for (const QString& p : paths) images.push_back(ImageAnalysisService::loadAnalysisImages(p, true).faces);
    ImageAnalysisService::loadFaceLandmarks(images.front());  // the detectors load once
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        QtConcurrent::blockingMap(images, [](const QImage& image) {
            QualityAnalysis a;
            if (const auto faces = ImageAnalysisService::loadFaceLandmarks(image)) {
                ImageAnalysisService::detectClosedEyes(*faces, a);
                ImageAnalysisService::detectSmile(*faces, a);
                ImageAnalysisService::detectFaceFocus(image, *faces, a);
            }
        });
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    finish(state, cpu, qsizetype(images.size()));
}

void BM_Duplicates(benchmark::State& state) {
    const QList<PhotoItem> list = photos();
    if (!enough(state, list.size())) return;
    resetPeakRss();
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        benchmark::DoNotOptimize(ImageAnalysisService::findDuplicateGroups(list));
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    finish(state, cpu, list.size());
}

void BM_Vips(benchmark::State& state) {
    const QStringList paths = files();
    if (!enough(state, paths.size())) return;
    BenchSupport::timeVipsThumbnails(state, paths, {.size = 1280, .outDir = g_out + "/vips"});
    state.counters["photos/s"] = benchmark::Counter(double(paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    // --make-fixtures and --count are taken and ignored: the files come from bench_thumbnails.
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    const QString fixtures = args.fixtures;
    g_fixtures = fixtures + "/thumbnails/exif";
    g_out = fixtures + "/analysis-out";
    QCoreApplication app(argc, argv);

    // Every run reads the files from the page cache, the first one too; the face detectors load
    // before the first figure.
    for (const QString& path : files()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }
    if (!files().isEmpty()) ImageAnalysisService::analyzePhoto(PhotoItem{.jpgURL = files().first()}, defaultOptions());

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("analysis/batch/tier", [](benchmark::State& s) { BM_Batch(s, 0); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("analysis/batch/8", [](benchmark::State& s) { BM_Batch(s, 8); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("analysis/stage/decode", BM_Decode)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("analysis/stage/faces", BM_Faces)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("analysis/duplicates", BM_Duplicates)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("vipsthumbnail/1280", BM_Vips)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

    const int rc = BenchSupport::runBenchmarks(args);
    QDir(g_out).removeRecursively();
    return rc;
}
