// Search by meaning over 10,000 generated embeddings, beside numpy on the same vectors:
//   - index writes: upserts (one transaction each) and removeStale of 1,000 rows;
//   - loadAll, and topK with k 300 and with k 50 leaving one path out (exhaustive dot products
//     over the cached entries); numpy's matrix-vector product plus argpartition as the peer;
//   - the image path with the tiny encoder (decode at long side 512, centre crop, scale, encode,
//     upsert) on 24 MP camera JPEGs, beside `djpeg -scale 1/8` on the same files.
//
//   bench_search [--fixtures DIR] [benchmark flags]
#include "search/EmbeddingIndex.h"
#include "search/ImageEmbeddingService.h"
#include "search/SemanticSearchService.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

namespace {

constexpr int kEntries = 10000;
constexpr int kPhotos = 20;
QString g_fixtures;  // <fixtures>/thumbnails/exif
QString g_models;    // the tiny models' folder
std::unique_ptr<QTemporaryDir> g_tmp;
std::vector<Embedding> g_vectors;

const QString folder = QStringLiteral("/bench/Shoot");

QString pathOf(int i) { return folder + QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')); }

std::vector<Embedding> makeVectors(int n) {
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    std::vector<Embedding> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        Embedding v(embeddingDim);
        for (float& x : v) x = normal(rng);
        out.push_back(EmbeddingMath::normalized(std::move(v)));
    }
    return out;
}

// An index of the 10,000 vectors, filled once.
EmbeddingIndex& filledIndex() {
    static EmbeddingIndex* index = [] {
        auto* i = new EmbeddingIndex(g_tmp->filePath("filled"));
        for (int n = 0; n < kEntries; ++n) i->upsert(folder, pathOf(n), 1000, g_vectors[size_t(n)]);
        return i;
    }();
    return *index;
}

void BM_Upsert(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmbeddingIndex index(g_tmp->filePath(QStringLiteral("upsert%1").arg(round++)));
        state.ResumeTiming();
        for (int n = 0; n < 2000; ++n) index.upsert(folder, pathOf(n), 1000, g_vectors[size_t(n)]);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}

void BM_RemoveStale(benchmark::State& state) {
    QSet<QString> keep;
    for (int n = 1000; n < kEntries; ++n) keep.insert(pathOf(n));
    EmbeddingIndex& index = filledIndex();
    for (auto _ : state) {
        state.PauseTiming();
        for (int n = 0; n < 1000; ++n) index.upsert(folder, pathOf(n), 2000 + state.iterations(), g_vectors[size_t(n)]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(index.removeStale(folder, keep));
    }
    for (int n = 0; n < 1000; ++n) index.upsert(folder, pathOf(n), 1000, g_vectors[size_t(n)]);  // whole again
}

void BM_TopK(benchmark::State& state, int k, bool exclude) {
    EmbeddingIndex& index = filledIndex();
    const Embedding& query = g_vectors[42];
    const std::optional<QString> leaveOut = exclude ? std::optional<QString>(pathOf(42)) : std::nullopt;
    index.topK(folder, query, k, leaveOut);  // the cached list is loaded once, before timing
    for (auto _ : state) benchmark::DoNotOptimize(index.topK(folder, query, k, leaveOut));
}

// numpy on the same 10,000 vectors: one matrix-vector product and the k best, timed in numpy.
void BM_Numpy(benchmark::State& state, int k) {
    const QString file = g_tmp->filePath("vectors.f32");
    if (!QFile::exists(file)) {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        for (const Embedding& v : g_vectors) f.write(reinterpret_cast<const char*>(v.data()), qint64(v.size() * 4));
    }
    const QString script = QStringLiteral(
        "import numpy as np, timeit\n"
        "m = np.fromfile('%1', dtype=np.float32).reshape(-1, 512)\n"
        "q = m[42].copy()\n"
        "def top():\n"
        "    s = m @ q\n"
        "    i = np.argpartition(-s, %2)[:%2]\n"
        "    return i[np.argsort(-s[i], kind='stable')]\n"
        "n = 200\n"
        "print(timeit.timeit(top, number=n) / n)\n").arg(file).arg(k);
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
        p.waitForFinished(120000);
        const double seconds = p.readAllStandardOutput().trimmed().toDouble();
        if (seconds <= 0) {
            state.SkipWithError("python3-numpy not usable");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

QStringList photos() {
    QStringList out;
    for (const QFileInfo& fi : QDir(g_fixtures).entryInfoList({"*.JPG"}, QDir::Files, QDir::Name))
        out << fi.absoluteFilePath();
    return out.mid(0, kPhotos);
}

// What one indexing run does per file, on one thread as the indexing queue does.
void BM_ImagePath(benchmark::State& state) {
    const QStringList files = photos();
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    if (!ImageEmbeddingService::shared().isAvailable()) {
        state.SkipWithError("tiny model not written (python3-onnx)");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmbeddingIndex index(g_tmp->filePath(QStringLiteral("images%1").arg(round++)));
        state.ResumeTiming();
        for (const QString& f : files)
            if (const auto e = ImageEmbeddingService::shared().embedFile(f))
                index.upsert(folder, f, SemanticSearchService::fileMtime(f), *e);
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

void BM_Djpeg(benchmark::State& state) {
    const QStringList files = photos();
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures");
        return;
    }
    for (auto _ : state)
        for (const QString& f : files)
            QProcess::execute(QStringLiteral("djpeg"), {"-scale", "1/8", "-outfile", "/dev/null", f});
    state.SetItemsProcessed(state.iterations() * files.size());
}

}  // namespace

int main(int argc, char** argv) {
    // --make-fixtures and --count are taken and ignored: the files come from bench_thumbnails.
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    g_fixtures = args.fixtures + "/thumbnails/exif";
    g_tmp = std::make_unique<QTemporaryDir>();
    // The tiny encoder goes where the application looks for models.
    qputenv("XDG_DATA_HOME", g_tmp->filePath("data").toLocal8Bit());
    QCoreApplication app(argc, argv);
    g_models = g_tmp->filePath("data/Korvanel/models");
    QDir().mkpath(g_models);
    QProcess::execute(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(KORVANEL_SOURCE_DIR "/tests/search/make_search_models.py"), g_models,
                       QStringLiteral("MobileCLIPImage")});
    g_vectors = makeVectors(kEntries);
    for (const QString& path : photos()) {  // from the page cache, the first run too
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("index/upsert/2000", BM_Upsert)->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("index/removeStale/1000", BM_RemoveStale)->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("index/topK/300", [](benchmark::State& s) { BM_TopK(s, 300, false); })->Unit(benchmark::kMillisecond);
    RegisterBenchmark("index/topK/50-exclude", [](benchmark::State& s) { BM_TopK(s, 50, true); })->Unit(benchmark::kMillisecond);
    RegisterBenchmark("numpy/topK/300", [](benchmark::State& s) { BM_Numpy(s, 300); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("numpy/topK/50", [](benchmark::State& s) { BM_Numpy(s, 50); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("image/embed+upsert", BM_ImagePath)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    RegisterBenchmark("djpeg/scale-1-8", BM_Djpeg)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

    return BenchSupport::runBenchmarks(args);
}
