// Batch copies and contact sheets on camera-like 24-megapixel JPEGs (the "exif" set that
// bench_thumbnails writes), beside libvips on the same files in the same run:
//   - 200 photos to a 2000-pixel long side, JPEG quality 92, without and with a text watermark,
//     through BatchProcessService::process (its own pool), against `vipsthumbnail --size 2000`
//     with Q=92 in as many parallel processes as there are cores;
//   - a contact sheet of 500 photos at 4 x 5 on A4, against vipsthumbnail making the same 500
//     pictures at the sheet's thumbnail size (the decoding a sheet cannot avoid).
//
//   bench_batch [--fixtures DIR] [benchmark flags]
#include "batch/BatchProcessService.h"
#include "batch/ContactSheetService.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using BenchSupport::resetPeakRss;
using BenchSupport::peakRssMB;
using BenchSupport::cpuSeconds;
using BenchSupport::loadAverage;

QString g_fixtures;  // <fixtures>/thumbnails/exif
QString g_out;       // <fixtures>/batch-out
std::map<std::string, double> g_seconds;
std::map<std::string, double> g_cpu;
double g_pdfMB = 0;

QStringList files() {
    QStringList out;
    for (const QFileInfo& fi : QDir(g_fixtures).entryInfoList({"*.JPG"}, QDir::Files, QDir::Name))
        out << fi.absoluteFilePath();
    return out;
}

QList<PhotoItem> photos(const QStringList& paths, int count) {
    QList<PhotoItem> list;
    for (int i = 0; i < count && !paths.isEmpty(); ++i) {
        PhotoItem p;
        p.jpgURL = paths[i % paths.size()];
        p.rating = i % 6;
        list.append(p);
    }
    return list;
}

enum class Mark { none, corner, diagonal };

void BM_Batch(benchmark::State& state, Mark mark) {
    const QStringList paths = files();
    if (paths.size() < 200) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    const QList<PhotoItem> list = photos(paths, 200);
    BatchProcessService::Options o;
    o.targetWidth = 2000;
    o.quality = 0.92;
    if (mark != Mark::none) {
        o.watermarkText = QStringLiteral("© Korvanel Studio 2024");
        o.watermarkPosition = mark == Mark::diagonal ? BatchProcessService::WatermarkPosition::diagonalFill
                                                     : BatchProcessService::WatermarkPosition::bottomRight;
    }
    const QString out = g_out + "/korvanel";
    resetPeakRss();
    int failed = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        state.ResumeTiming();
        const double before = cpuSeconds(RUSAGE_SELF);
        failed += BatchProcessService::process(list, o, out, {}, [] { return false; }).second;
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    state.counters["CPU_s"] = cpu / double(state.iterations());
    if (failed) state.SkipWithError("some photos failed");
    state.counters["photos/s"] = benchmark::Counter(double(list.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
}

// `vipsthumbnail` over the photos in one process per core.
void BM_Vips(benchmark::State& state, int count, int size) {
    const QStringList paths = files();
    if (paths.size() < 200) {
        state.SkipWithError("no fixtures");
        return;
    }
    // Files beyond the fixture count are copies' names, so every picture is written again.
    QStringList list;
    for (int i = 0; i < count; ++i) list << paths[i % paths.size()];
    BenchSupport::timeVipsThumbnails(state, list, {.size = size, .outDir = g_out + "/vips", .name = "%s.jpg[Q=92]"});
    state.counters["photos/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ContactSheet(benchmark::State& state) {
    const QStringList paths = files();
    if (paths.size() < 200) {
        state.SkipWithError("no fixtures");
        return;
    }
    const QList<PhotoItem> list = photos(paths, 500);
    ContactSheetService::Options o;
    o.headerText = QStringLiteral("촬영 2024 — 컨택트시트");
    o.footerText = QStringLiteral("Korvanel Studio");
    o.showExif = true;
    resetPeakRss();
    qsizetype bytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        const auto pdf = ContactSheetService::generatePDF(list, o, {});
        cpu += cpuSeconds(RUSAGE_SELF) - before;
        bytes = pdf ? pdf->size() : 0;
    }
    state.counters["CPU_s"] = cpu / double(state.iterations());
    if (bytes == 0) state.SkipWithError("no PDF");
    g_pdfMB = bytes / 1e6;
    state.counters["PDF_MB"] = g_pdfMB;
    state.counters["peakRSS_MB"] = peakRssMB();
}

class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
            {
                g_seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e3;  // ms -> s
                const auto it = r.counters.find("CPU_s");
                if (it != r.counters.end()) g_cpu[r.run_name.function_name] = it->second;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // --make-fixtures and --count are taken and ignored: the files come from bench_thumbnails.
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    const QString fixtures = args.fixtures;
    g_fixtures = fixtures + "/thumbnails/exif";
    g_out = fixtures + "/batch-out";
    qputenv("QT_QPA_PLATFORM", "offscreen");  // fonts for the watermark and the PDF, no display
    QApplication app(argc, argv);

    // Every run reads the files from the page cache, the first one too.
    for (const QString& path : files()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }

    // One untimed pass, so that the first benchmark does not pay for fonts and first touches.
    {
        const QStringList paths = files();
        if (!paths.isEmpty()) {
            BatchProcessService::Options o;
            o.targetWidth = 2000;
            o.watermarkText = QStringLiteral("warm-up");
            QDir().mkpath(g_out + "/warm-up");
            BatchProcessService::process(photos(paths, 16), o, g_out + "/warm-up", {}, [] { return false; });
        }
    }

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("batch/plain", [](benchmark::State& s) { BM_Batch(s, Mark::none); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("batch/text-corner", [](benchmark::State& s) { BM_Batch(s, Mark::corner); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("batch/text-diagonal", [](benchmark::State& s) { BM_Batch(s, Mark::diagonal); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("vipsthumbnail/2000", [](benchmark::State& s) { BM_Vips(s, 200, 2000); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("contactsheet/500-4x5-A4", BM_ContactSheet)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    // The sheet asks for 256-pixel pictures (255.5 rounded up).
    RegisterBenchmark("vipsthumbnail/256x500", [](benchmark::State& s) { BM_Vips(s, 500, 256); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto secs = [](const char* name) { return g_seconds.count(name) ? g_seconds[name] : 0.0; };
    auto cpu = [](const char* name) { return g_cpu.count(name) ? g_cpu[name] : 0.0; };
    const double vips = secs("vipsthumbnail/2000"), vipsCpu = cpu("vipsthumbnail/2000");
    // On a shared machine the wall times swing with the load; CPU seconds do not.
    std::printf("\nper run with %d cores, load %s (goal: plain within 1.3x, watermark within 1.5x of vips):\n",
                QThread::idealThreadCount(), loadAverage().constData());
    for (const char* name : {"batch/plain", "batch/text-corner", "batch/text-diagonal"}) {
        std::printf("  %-20s wall %6.2f s, CPU %6.1f s", name, secs(name), cpu(name));
        if (vips > 0 && secs(name) > 0)
            std::printf("  |  %.2fx vips wall (%.2f s), %.2fx vips CPU (%.1f s)", secs(name) / vips, vips,
                        vipsCpu > 0 ? cpu(name) / vipsCpu : 0.0, vipsCpu);
        std::printf("\n");
    }
    std::printf("  contact sheet 500 photos: wall %.2f s, CPU %.1f s (goal < 8 s), PDF %.1f MB (goal < 60 MB); "
                "vipsthumbnail of the same 500 at 256 px: wall %.2f s, CPU %.1f s\n",
                secs("contactsheet/500-4x5-A4"), cpu("contactsheet/500-4x5-A4"), g_pdfMB,
                secs("vipsthumbnail/256x500"), cpu("vipsthumbnail/256x500"));
    return 0;
}
