// Time to thumbnails after a folder is listed: a generated folder of camera-like JPEGs, each with
// an EXIF thumbnail, loaded in list order through the thumbnail loader as the grid asks for them.
// Reports the time from the listing to the first screen (60 thumbnails in memory) and to all.
//
//   bench_scheduling [--fixtures DIR] [--count N] [benchmark flags]
//
// The folder is written once (default <build>/bench-fixtures/scheduling) and reused.
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/ThumbnailPrewarm.h"

#include "support/Fixtures.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <vector>

namespace {

QString g_folder;
int g_count = 2000;
constexpr int kFirstScreen = 60;

bool makeFolder(const QString& folder, int count) {
    QDir().mkpath(folder);
    const QStringList existing = QDir(folder).entryList({QStringLiteral("*.JPG")}, QDir::Files);
    if (existing.size() == count) return true;
    std::printf("writing %d JPEGs with EXIF thumbnails to %s\n", count, qPrintable(folder));
    for (int i = 0; i < count; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(1200, 800);
        spec.content = Fixtures::Content::noise;
        spec.seed = quint32(i + 1);
        spec.quality = 88;
        spec.meta.make = QStringLiteral("Korvanel");
        spec.meta.model = QStringLiteral("Bench Camera");
        spec.meta.dateTimeOriginal = QStringLiteral("2024:05:01 10:%1:%2").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        spec.meta.thumbnail = QSize(160, 107);
        const QString path = folder + QStringLiteral("/IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!Fixtures::writeJpeg(path, spec)) return false;
    }
    return true;
}

void clearCaches() {
    ThumbnailLoader::shared().cancelAll();
    ThumbnailLoader::shared().waitForIdle();
    ThumbnailCache::shared().removeAll();
    DiskThumbnailCache::shared().clearAll();
}

// Lists the folder, then asks the loader for every file in list order; the main loop runs the
// completions. Returns (ms to first screen, ms to all), both from the end of the listing.
std::pair<double, double> listAndLoad(double* listingMs) {
    QElapsedTimer timer;
    timer.start();
    QStringList files = QDir(g_folder).entryList({QStringLiteral("*.JPG")}, QDir::Files, QDir::Name);
    for (QString& f : files) f = g_folder + QLatin1Char('/') + f;
    *listingMs = timer.nsecsElapsed() / 1e6;
    timer.restart();

    ThumbnailLoader& loader = ThumbnailLoader::shared();
    loader.optimizeForPath(g_folder);
    int done = 0;
    double first = -1, all = -1;
    QEventLoop loop;
    for (const QString& f : files) {
        loader.load(f, [&](const QImage&) {
            ++done;
            if (done == kFirstScreen) first = timer.nsecsElapsed() / 1e6;
            if (done == int(files.size())) {
                all = timer.nsecsElapsed() / 1e6;
                loop.quit();
            }
        });
    }
    if (done < int(files.size())) loop.exec();
    return {first, all};
}

void BM_FolderThumbnails(benchmark::State& state, bool warmDisk) {
    double listing = 0, first = 0, all = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearCaches();
        if (warmDisk) {
            double ignored = 0;
            listAndLoad(&ignored);
            ThumbnailLoader::shared().waitForIdle();
            ThumbnailCache::shared().removeAll();
        }
        state.ResumeTiming();
        double l = 0;
        const auto [f, a] = listAndLoad(&l);
        listing += l;
        first += f;
        all += a;
        ++runs;
    }
    state.counters["listing_ms"] = listing / runs;
    state.counters["first60_ms"] = first / runs;
    state.counters["all_ms"] = all / runs;
    state.counters["files"] = g_count;
}

// The folder prewarm after the listing: the 80 entries around the focus, nearest first.
void BM_Prewarm(benchmark::State& state) {
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearCaches();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        QStringList files = QDir(g_folder).entryList({QStringLiteral("*.JPG")}, QDir::Files, QDir::Name);
        ThumbnailProducer producer = ThumbnailProducer::shared();
        QList<PhotoItem> items;
        for (const QString& f : files) items.append(PhotoItem{.jpgURL = g_folder + QLatin1Char('/') + f});
        const auto plan = ThumbnailPrewarm::plan(
            items, items[g_count / 2].id, false, false, false, false,
            ThumbnailLoader::concurrencyFor(ThumbnailLoader::StorageType::localSSD, SystemSpec::shared().coreCount));
        ConcurrentQueue queue(QStringLiteral("bench.prewarm"), plan.concurrency, Qos::utility);
        for (const QString& p : plan.paths)
            queue.async([p, producer] {
                if (producer.inMemory(p)) return;
                const quint64 mark = producer.markNow();
                const QImage image = producer.generateSync(p);
                if (!image.isNull()) producer.storeInMemory(p, image, mark);
            });
        queue.waitForIdle();
        total += timer.nsecsElapsed() / 1e6;
        ++runs;
    }
    state.counters["prewarm80_ms"] = total / runs;
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    if (args.count) g_count = std::max(kFirstScreen, *args.count);
    g_folder = args.fixtures + "/scheduling";
    // The caches and settings of the run live beside the fixtures, never in the user's folders.
    BenchSupport::useHome(g_folder + "/../bench-home-scheduling");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvanel"));
    if (!makeFolder(g_folder, g_count)) return 1;

    benchmark::RegisterBenchmark("scheduling/list_to_thumbnails/cold",
                                 [](benchmark::State& st) { BM_FolderThumbnails(st, false); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("scheduling/list_to_thumbnails/disk_cache",
                                 [](benchmark::State& st) { BM_FolderThumbnails(st, true); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("scheduling/prewarm_around_focus", BM_Prewarm)
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
