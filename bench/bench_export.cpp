// Export throughput on camera-like files, beside the tools a photographer would otherwise use:
//   (1) 24 MP JPEGs -> 2000 px JPEG q90          vs vipsthumbnail --size 2000, one process per core
//   (2) DNGs with a full-size preview -> 2000 px  vs vipsthumbnail on the previews extracted beforehand
//   (3) DNGs without a usable preview (RAW data)  vs dcraw_emu -h, one process per core
//   (4) folder export of the JPEGs                vs cp --reflink=auto (and cp followed by sync)
// Our runs go through the application's own entry points (RAWConversionService::batchConvert,
// FileCopyService::copyPhotos) with their own concurrency.
//
//   bench_export --make-fixtures DIR [--count N]   writes DIR/export/rawdata (RAW-data DNGs)
//   bench_export [--fixtures DIR] [benchmark flags]
// Sets (1) and (2) are the thumbnail benchmark's fixtures (DIR/thumbnails/noexif and dng).
#include "export/FileCopyService.h"
#include "export/RAWConversionService.h"
#include "support/Fixtures.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <map>

namespace {

using BenchSupport::resetPeakRss;
using BenchSupport::peakRssMB;

QString g_fixtures;
std::map<std::string, double> g_rates;

QStringList filesOf(const QString& folder) {
    QStringList out;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        out << fi.absoluteFilePath();
    return out;
}

QList<PhotoItem> photosOf(const QStringList& files, bool raw) {
    QList<PhotoItem> out;
    for (const QString& f : files) {
        PhotoItem p;
        p.jpgURL = f;
        if (raw)
            p.rawURL = f;
        out.append(p);
    }
    return out;
}

QString fresh(const QString& name) {
    const QString dir = g_fixtures + QStringLiteral("/../bench-out/export-") + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

void BM_Convert(benchmark::State& state, const QString& set, bool raw) {
    const QStringList files = filesOf(g_fixtures + QLatin1Char('/') + set);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    RAWConversionService::ExportOptions options;
    options.resolution = RAWConversionService::Resolution::px2000;
    options.quality = RAWConversionService::Quality::high;
    const QList<PhotoItem> photos = photosOf(files, raw);
    resetPeakRss();
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString out = fresh(QStringLiteral("ours"));
        state.ResumeTiming();
        const auto result = RAWConversionService::batchConvert(photos, out, options, nullptr, {});
        failed += result.failed;
    }
    if (failed)
        state.SkipWithError("some conversions failed");
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
}

void BM_Vips(benchmark::State& state, const QString& set) {
    const QStringList files = filesOf(g_fixtures + QLatin1Char('/') + set);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures");
        return;
    }
    BenchSupport::timeVipsThumbnails(state, files, {.size = 2000, .outDir = fresh(QStringLiteral("vips")),
                                                    .name = QStringLiteral("%s.jpg[Q=90]")});
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Dcraw(benchmark::State& state, const QString& set) {
    const QStringList files = filesOf(g_fixtures + QLatin1Char('/') + set);
    const QString dcraw = QStandardPaths::findExecutable(QStringLiteral("dcraw_emu"));
    if (files.isEmpty() || dcraw.isEmpty()) {
        state.SkipWithError(dcraw.isEmpty() ? "dcraw_emu not installed (libraw-bin)" : "no fixtures");
        return;
    }
    bool ok = true;
    for (auto _ : state)
        ok = BenchSupport::runPeer(dcraw, {QStringLiteral("-h"), QStringLiteral("-Z"), QStringLiteral("-")}, files, 0, true) && ok;
    if (!ok)
        state.SkipWithError("dcraw_emu failed");
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The previews of set (2) as the files vipsthumbnail is given (extracted once, not timed).
QString extractPreviews(const QString& set) {
    const QString out = g_fixtures + QStringLiteral("/../bench-out/export-previews");
    if (filesOf(out).size() == filesOf(g_fixtures + QLatin1Char('/') + set).size() && !filesOf(out).isEmpty())
        return out;
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    for (const QString& f : filesOf(g_fixtures + QLatin1Char('/') + set)) {
        QFile file(f);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const auto found = RAWConversionService::largestEmbeddedJPEGsFirst(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
        if (found.isEmpty())
            continue;
        const auto best = found.constBegin();
        QFile jpeg(out + QLatin1Char('/') + QFileInfo(f).completeBaseName() + QStringLiteral(".jpg"));
        if (jpeg.open(QIODevice::WriteOnly))
            jpeg.write(bytes.mid(best->start, best->length));
    }
    return out;
}

qint64 bytesOf(const QStringList& files) {
    qint64 total = 0;
    for (const QString& f : files)
        total += QFileInfo(f).size();
    return total;
}

void BM_FolderExport(benchmark::State& state, const QString& set) {
    const QStringList files = filesOf(g_fixtures + QLatin1Char('/') + set);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures");
        return;
    }
    const QList<PhotoItem> photos = photosOf(files, false);
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString out = fresh(QStringLiteral("copy"));
        state.ResumeTiming();
        const CopyResult r = FileCopyService::copyPhotos(photos, out, QStringLiteral("JPG"), QStringLiteral("RAW"),
                                                         DuplicateHandling::overwrite, true, true, false, false, 0.92, {});
        failed += int(r.failedFiles.size());
    }
    if (failed)
        state.SkipWithError("copies failed");
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] = benchmark::Counter(double(bytesOf(files)) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Cp(benchmark::State& state, const QString& set, bool thenSync) {
    const QStringList files = filesOf(g_fixtures + QLatin1Char('/') + set);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures");
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        const QString out = fresh(QStringLiteral("cp"));
        state.ResumeTiming();
        QProcess cp;
        cp.start(QStringLiteral("cp"), QStringList{QStringLiteral("--reflink=auto"), QStringLiteral("-p")} + files + QStringList{out});
        cp.waitForFinished(-1);
        ok = ok && cp.exitCode() == 0;
        if (thenSync) {
            QProcess sync;
            sync.start(QStringLiteral("sync"), filesOf(out));
            sync.waitForFinished(-1);
        }
    }
    if (!ok)
        state.SkipWithError("cp failed");
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] = benchmark::Counter(double(bytesOf(files)) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto it = r.counters.find("files/s");
            if (it != r.counters.end() && !r.error_occurred)
                g_rates[r.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

int makeFixtures(const QString& dir, int count) {
    const QString out = dir + QStringLiteral("/export/rawdata");
    QDir().mkpath(out);
    // 24 MP of 16-bit sensor data and only a 256-pixel preview: the RAW data has to be developed.
    Fixtures::RawSpec spec;
    spec.rawSize = QSize(6000, 4000);
    spec.previewSize = QSize(256, 171);
    const int n = std::min(count, 16);
    for (int i = 0; i < n; ++i) {
        spec.seed = quint32(i + 1);
        if (!Fixtures::writeRaw(out + QStringLiteral("/RAW_%1.DNG").arg(i + 1, 4, 10, QLatin1Char('0')), spec))
            return 1;
    }
    std::printf("wrote %d RAW-data DNGs into %s\n", n, qPrintable(out));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvanel"));
    if (!args.makeFixtures.isEmpty()) return makeFixtures(args.makeFixtures, std::max(1, args.count.value_or(200)));
    g_fixtures = args.fixtures;
    // The conversion's progress lines are not part of the figures.
    if (!std::freopen("/dev/null", "a", stdout))
        return 1;

    const QString previews = QDir(g_fixtures).relativeFilePath(extractPreviews(QStringLiteral("thumbnails/dng")));
    auto reg = [](const std::string& name, auto fn, int iterations) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
    };
    reg("convert/jpeg24mp", [](benchmark::State& s) { BM_Convert(s, QStringLiteral("thumbnails/noexif"), false); }, 2);
    reg("vipsthumbnail/jpeg24mp", [](benchmark::State& s) { BM_Vips(s, QStringLiteral("thumbnails/noexif")); }, 2);
    reg("convert/dngpreview", [](benchmark::State& s) { BM_Convert(s, QStringLiteral("thumbnails/dng"), true); }, 2);
    reg("vipsthumbnail/dngpreview", [previews](benchmark::State& s) { BM_Vips(s, previews); }, 2);
    reg("convert/rawdata", [](benchmark::State& s) { BM_Convert(s, QStringLiteral("export/rawdata"), true); }, 1);
    reg("dcraw_emu-h/rawdata", [](benchmark::State& s) { BM_Dcraw(s, QStringLiteral("export/rawdata")); }, 1);
    reg("export/folder", [](benchmark::State& s) { BM_FolderExport(s, QStringLiteral("thumbnails/noexif")); }, 3);
    reg("cp/folder", [](benchmark::State& s) { BM_Cp(s, QStringLiteral("thumbnails/noexif"), false); }, 3);
    reg("cp+sync/folder", [](benchmark::State& s) { BM_Cp(s, QStringLiteral("thumbnails/noexif"), true); }, 3);

    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    RateReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto rate = [](const char* name) { return g_rates.count(name) ? g_rates[name] : 0.0; };
    std::fprintf(stderr, "\nfiles per second with %d cores (ours / peer):\n", QThread::idealThreadCount());
    const struct {
        const char *label, *ours, *peer;
    } rows[] = {{"24 MP JPEG -> 2000 px", "convert/jpeg24mp", "vipsthumbnail/jpeg24mp"},
                {"DNG preview -> 2000 px", "convert/dngpreview", "vipsthumbnail/dngpreview"},
                {"RAW data -> 2000 px", "convert/rawdata", "dcraw_emu-h/rawdata"},
                {"folder export", "export/folder", "cp/folder"},
                {"folder export (cp+sync)", "export/folder", "cp+sync/folder"}};
    for (const auto& r : rows) {
        const double o = rate(r.ours), p = rate(r.peer);
        std::fprintf(stderr, "  %-26s %8.2f / %8.2f  = %.2fx\n", r.label, o, p, p > 0 ? o / p : 0.0);
    }
    return 0;
}
