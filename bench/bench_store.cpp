// Filter and sort time of the store's visible list for large folders.
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

void ensureApp() {
    static int argc = 1;
    static char name[] = "bench_store";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

QList<PhotoItem> makePhotos(int count) {
    std::mt19937 rng(42);
    static const QStringList models = {"DX-100", "PX-7", "R5", "Z9", "A7R V"};
    QList<PhotoItem> list;
    list.reserve(count + 3);
    for (int i = 0; i < 3; ++i) {
        PhotoItem f;
        f.jpgURL = QStringLiteral("/shoot/sub%1").arg(i);
        f.isFolder = true;
        list.append(f);
    }
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);  // local time, as the scan gives
    for (int i = 0; i < count; ++i) {
        PhotoItem p;
        p.jpgURL = QStringLiteral("/shoot/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        if (i % 2 == 0) p.rawURL = QStringLiteral("/shoot/IMG_%1.CR3").arg(i, 5, 10, QLatin1Char('0'));
        p.rating = int(rng() % 6);
        p.isSpacePicked = rng() % 7 == 0;
        p.jpgFileSize = 5'000'000 + qint64(rng() % 5'000'000);
        p.rawFileSize = p.rawURL ? 25'000'000 : 0;
        p.fileModDate = base.addSecs(qint64(rng() % 100000));
        ExifData exif;
        exif.cameraModel = models.at(int(rng() % models.size()));
        p.exifData = exif;
        list.append(p);
    }
    return list;
}

struct Bench {
    explicit Bench(int count) {
        ensureApp();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        StoreServices services;
        services.defaults = defaults.get();
        services.performanceTier = [] { return 1; };
        store = std::make_unique<PhotoStore>(services);
        store->photos = makePhotos(count);
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PhotoStore> store;
};

enum Variant { dateDesc, nameAsc, cameraSort, ratingDesc, textFilter, ratingFilter };

void BM_FilterSort(benchmark::State& state) {
    Bench bench(int(state.range(0)));
    PhotoStore& s = *bench.store;
    switch (Variant(state.range(1))) {
    case dateDesc: s.sortMode = SortMode::dateDesc; break;
    case nameAsc: s.sortMode = SortMode::nameAsc; break;
    case cameraSort: s.sortMode = SortMode::cameraSort; break;
    case ratingDesc: s.sortMode = SortMode::ratingDesc; break;
    case textFilter:
        s.sortMode = SortMode::nameAsc;
        // IMG_01000 .. IMG_01999: a tenth of the shoot, as a typed file-number prefix finds.
        s.searchText = QStringLiteral("img_01");
        s.searchTextSettled(s.searchText);
        break;
    case ratingFilter:
        s.sortMode = SortMode::dateAsc;
        s.minimumRatingFilter = 3;
        break;
    }
    qsizetype visible = s.filteredPhotos().size();  // key caches warm, as after the first draw
    for (auto _ : state) {
        s.invalidateFilterCache();
        visible = s.filteredPhotos().size();
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible);
}

// First list of a freshly opened folder: no keys cached and no storage to reuse yet.
void BM_FirstList(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Bench bench(int(state.range(0)));
        bench.store->sortMode = state.range(1) ? SortMode::nameAsc : SortMode::dateDesc;
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.store->filteredPhotos().size());
        state.PauseTiming();
        bench.store.reset();
        state.ResumeTiming();
    }
}

void variants(benchmark::internal::Benchmark* b) {
    b->ArgNames({"photos", "variant"});
    for (int count : {10000, 50000})
        for (int v = dateDesc; v <= ratingFilter; ++v) b->Args({count, v});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_FilterSort)->Apply(variants);
BENCHMARK(BM_FirstList)
    ->ArgNames({"photos", "byName"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
