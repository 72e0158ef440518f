// The client-selection copies on camera-like 24-megapixel JPEGs (the "exif" set that
// bench_thumbnails writes), beside libvips on the same files in the same run:
//   - 100 upload copies at 1200 pixels, JPEG quality 85, four at a time (as a run makes them
//     while four uploads are in flight), against `vipsthumbnail --size 1200` with Q=85 in four
//     parallel processes;
//   - the archive of 2000-pixel copies (quality 90, one after another, then the ZIP) of 50
//     photos, against `vipsthumbnail --size 2000` with Q=90 in one process.
// The network is not part of it: the Drive uploads are I/O the copies run beside.
// Also the one-off cost of showing a client pen drawing at every cap, and of showing it again at
// the same size (no fixtures needed).
//
//   bench_client_selection [--fixtures DIR] [benchmark flags]
#include "client-selection/ClientPenOverlayDrawings.h"
#include "client-selection/ClientPenOverlayView.h"
#include "client-selection/ClientSelectService.h"
#include "client-selection/OriginalArchive.h"
#include "platform/ImageIO.h"

#include "BenchSupport.h"
#include "support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <map>

namespace {

using BenchSupport::cpuSeconds;
using BenchSupport::peakRssMB;
using BenchSupport::resetPeakRss;

QString g_fixtures;
QString g_out;
std::map<std::string, double> g_seconds;
std::map<std::string, double> g_cpu;

QStringList files(int count) {
    const QStringList all = BenchSupport::filesOf(g_fixtures);
    QStringList out;
    for (const QString& f : all)
        if (f.endsWith(QLatin1String(".JPG")) && out.size() < count) out << f;
    return out;
}

void BM_UploadCopies(benchmark::State& state) {
    const QStringList paths = files(100);
    if (paths.size() < 100) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    const QString out = g_out + "/korvanel";
    resetPeakRss();
    std::atomic<int> failed{0};
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        state.ResumeTiming();
        const double before = cpuSeconds(RUSAGE_SELF);
        QThreadPool pool;
        pool.setMaxThreadCount(ClientSelectService::uploadsInFlight);
        for (int i = 0; i < paths.size(); ++i)
            pool.start([&, i] {
                const QImage copy = OriginalArchive::decodeCopy(paths[i], ClientSelectService::copyLongSide, true);
                const QString target = QDir(out).filePath(ClientSelectService::copyFileName(QString(), i, paths[i]));
                if (copy.isNull() || !ImageIO::writeJpeg(copy, target, ClientSelectService::copyQuality)) ++failed;
            });
        pool.waitForDone();
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    if (failed) state.SkipWithError("some copies failed");
    state.counters["CPU_s"] = cpu / double(state.iterations());
    state.counters["photos/s"] = benchmark::Counter(double(paths.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
}

void BM_Archive(benchmark::State& state) {
    const QStringList paths = files(50);
    if (paths.size() < 50) {
        state.SkipWithError("no fixtures");
        return;
    }
    OriginalArchive::Input input;
    for (const QString& p : paths) input.photos << PhotoItem{.jpgURL = p};
    input.sessionName = QStringLiteral("Bench");
    input.resolution = 2000;
    input.tempDir = g_out + "/archive";
    resetPeakRss();
    bool ok = true;
    double cpu = 0;
    const std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        state.PauseTiming();
        QDir(input.tempDir).removeRecursively();
        QDir().mkpath(input.tempDir);
        state.ResumeTiming();
        const double before = cpuSeconds(RUSAGE_SELF);
        ok &= OriginalArchive::build(input, cancelled).has_value();
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    if (!ok) state.SkipWithError("no archive");
    state.counters["CPU_s"] = cpu / double(state.iterations());
    state.counters["photos/s"] = benchmark::Counter(double(paths.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
}

void BM_Vips(benchmark::State& state, int count, int size, int quality, int jobs) {
    const QStringList paths = files(count);
    if (paths.size() < count) {
        state.SkipWithError("no fixtures");
        return;
    }
    BenchSupport::timeVipsThumbnails(state, paths, {.size = size, .outDir = g_out + "/vips",
                                                    .name = QStringLiteral("%s.jpg[Q=%1]").arg(quality), .jobs = jobs});
    state.counters["photos/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

// The client's pen drawing at every cap: 12 strokes of 20,000 scattered points, 50 points wide
// and half see-through, parsed (the 200,000-point cap keeps 10 strokes), prepared and made into
// the overlay's picture for one frame: the one-off cost of showing a hostile drawing.
const QString& penJson() {
    static const QString json = Fixtures::scribbleDrawing(12, 20000, 50, QStringLiteral("#FF000080"));
    return json;
}

void BM_PenParse(benchmark::State& state) {
    qsizetype points = 0;
    for (auto _ : state) {
        points = 0;
        for (const auto& s : ClientPenOverlayDrawings::parse(penJson())) points += s.points.size();
    }
    state.counters["points"] = double(points);
    state.counters["jsonMB"] = double(penJson().size()) / 1e6;
}

void BM_PenPicture(benchmark::State& state, QSize frame, qreal dpr) {
    const auto parsed = ClientPenOverlayDrawings::parse(penJson());
    qsizetype segments = 0;
    for (auto _ : state) {
        const auto strokes = ClientPenOverlayDrawings::prepare(parsed, QSizeF(frame), dpr);
        segments = 0;
        for (const auto& s : strokes) segments += s.segments.size();
        benchmark::DoNotOptimize(ClientPenOverlayView::picture(strokes, frame, dpr));
    }
    state.counters["segments"] = double(segments);
}

// The overlay shown again at the size it was last drawn at: a paint from its picture, against the
// picture-worst figures above for a size it has not drawn yet.
void BM_PenRepaint(benchmark::State& state) {
    const QSize frame(1400, 900);
    ClientPenOverlayView overlay(penJson(), QSize(6000, 4000), QSizeF(frame));
    overlay.resize(frame);
    overlay.show();
    QCoreApplication::processEvents();
    overlay.repaint();  // the first paint makes the picture
    for (auto _ : state) overlay.repaint();
}

class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
                g_seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e3;
                const auto it = r.counters.find("CPU_s");
                if (it != r.counters.end()) g_cpu[r.run_name.function_name] = it->second;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QString fixtures = qEnvironmentVariable("KORVANEL_BENCH_FIXTURES");
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--fixtures" && i + 1 < argc)
            fixtures = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--make-fixtures" || a == "--count")
            ++i;  // the files come from bench_thumbnails
        else
            rest.push_back(argv[i]);
    }
    if (fixtures.isEmpty()) fixtures = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../bench-fixtures";
    fixtures = QDir::cleanPath(QDir(fixtures).absolutePath());
    g_fixtures = fixtures + "/thumbnails/exif";
    g_out = fixtures + "/client-selection-out";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Every run reads the files from the page cache, the first one too.
    for (const QString& path : files(100)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("clientpen/parse-worst", BM_PenParse)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("clientpen/picture-worst-1400x900", [](benchmark::State& s) { BM_PenPicture(s, QSize(1400, 900), 1.0); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("clientpen/picture-worst-1400x900@2x", [](benchmark::State& s) { BM_PenPicture(s, QSize(1400, 900), 2.0); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("clientpen/repaint-worst-1400x900", BM_PenRepaint)->UseRealTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("clientselect/copies-1200", BM_UploadCopies)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("vipsthumbnail/1200x4", [](benchmark::State& s) { BM_Vips(s, 100, 1200, 85, 4); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("clientselect/archive-2000", BM_Archive)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("vipsthumbnail/2000x1", [](benchmark::State& s) { BM_Vips(s, 50, 2000, 90, 1); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

    int bargc = int(rest.size());
    benchmark::Initialize(&bargc, rest.data());
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto line = [](const char* ours, const char* peer) {
        const double s = g_seconds.count(ours) ? g_seconds[ours] : 0, p = g_seconds.count(peer) ? g_seconds[peer] : 0;
        const double c = g_cpu.count(ours) ? g_cpu[ours] : 0, pc = g_cpu.count(peer) ? g_cpu[peer] : 0;
        std::printf("  %-26s wall %6.2f s, CPU %6.1f s  |  %-20s wall %6.2f s, CPU %6.1f s  (%.2fx wall)\n", ours, s, c, peer, p,
                    pc, p > 0 ? s / p : 0.0);
    };
    std::printf("\nper run, load %s:\n", BenchSupport::loadAverage().constData());
    line("clientselect/copies-1200", "vipsthumbnail/1200x4");
    line("clientselect/archive-2000", "vipsthumbnail/2000x1");
    return 0;
}
