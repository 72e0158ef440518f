// Client-list matching and the picture hash of the matching window:
//   - 2,000 pasted names against a 10,000-photo list, a quarter of them typed wrong so that only
//     the edit-distance phase finds them; beside it the same list matched with a full
//     edit-distance table per key (no band, no length cut), as a naive matcher would;
//   - the hash of 1,000 camera-like 24 MP JPEGs (the "noexif" set: a DCT-scaled decode each; the
//     "exif" set: the embedded thumbnail), through AISimilarityService::fingerprints on all cores,
//     against `djpeg -scale 1/8` on the same files in as many parallel processes as there are cores.
//
//   bench_matching [--fixtures DIR] [benchmark flags]
#include "matching/AISimilarityService.h"
#include "matching/FilenameMatchingService.h"
#include "matching/MatchText.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

QString g_fixtures;  // <fixtures>/thumbnails

QList<PhotoItem> bigList() {
    QList<PhotoItem> list;
    for (int i = 0; i < 10000; ++i) list.append(PhotoItem{.jpgURL = QStringLiteral("/shoot/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'))});
    return list;
}

QStringList pastedNames() {
    QStringList names;
    for (int i = 0; i < 2000; ++i) {
        QString n = QStringLiteral("img_%1").arg(i * 5, 5, 10, QLatin1Char('0'));
        if (i % 4 == 0) n[6] = QLatin1Char('l');  // one digit mistyped: only the edit distance finds it
        names.append(n + QStringLiteral(".jpg"));
    }
    return names;
}

void BM_ListMatch(benchmark::State& state) {
    const QList<PhotoItem> photos = bigList();
    const QStringList names = FilenameMatchingService::parseFilenames(pastedNames().join(QLatin1Char('\n')));
    int matched = 0;
    for (auto _ : state) matched = int(FilenameMatchingService::match(names, photos, 3).matched.size());
    state.counters["matched"] = matched;
}

// The same phases with a full table per key for the names no earlier phase found.
void BM_ListMatchFullTables(benchmark::State& state) {
    const QList<PhotoItem> photos = bigList();
    const QStringList names = FilenameMatchingService::parseFilenames(pastedNames().join(QLatin1Char('\n')));
    QStringList keys;
    for (const PhotoItem& p : photos) keys.append(MatchText::fileKey(p.jpgURL));
    for (auto _ : state) {
        int found = 0;
        for (const QString& n : names) {
            const QString k = MatchText::foldKey(n);
            if (keys.contains(k)) {
                ++found;
                continue;
            }
            int best = 4;
            for (const QString& key : keys) best = std::min(best, StringDistance::levenshtein(k, key));
            found += best <= 3;
        }
        benchmark::DoNotOptimize(found);
    }
}

QStringList thousand(const char* set) {
    QStringList files;
    for (const QFileInfo& fi : QDir(g_fixtures + "/" + set).entryInfoList({"*.JPG"}, QDir::Files, QDir::Name))
        files << fi.absoluteFilePath();
    QStringList out;
    for (int i = 0; i < 1000 && !files.isEmpty(); ++i) out << files[i % files.size()];
    return out;
}

void BM_Hash(benchmark::State& state, const char* set) {
    const QStringList files = thousand(set);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    int hashed = 0;
    for (auto _ : state) {
        const auto prints = AISimilarityService::fingerprints(files);
        hashed = 0;
        for (const auto& f : prints) hashed += f.hash.has_value();
    }
    state.counters["hashed"] = hashed;
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Djpeg(benchmark::State& state, const char* set) {
    const QString djpeg = QStandardPaths::findExecutable("djpeg");
    const QStringList files = thousand(set);
    if (djpeg.isEmpty() || files.isEmpty()) {
        state.SkipWithError("djpeg or fixtures missing");
        return;
    }
    const int workers = QThread::idealThreadCount();
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < workers; ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < files.size(); i = next++) {
                    QProcess p;
                    p.setStandardOutputFile(QProcess::nullDevice());
                    p.start(djpeg, {"-scale", "1/8", "-grayscale", files[i]});
                    p.waitForFinished(-1);
                }
            });
        for (auto& t : pool) t.join();
    }
    state.counters["files/s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    // --make-fixtures and --count are taken and ignored: the files come from bench_thumbnails.
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    g_fixtures = args.fixtures + "/thumbnails";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Every run reads the files from the page cache, the first one too.
    for (const char* set : {"exif", "noexif"})
        for (const QString& path : thousand(set).mid(0, 200)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                while (!f.read(1 << 20).isEmpty()) {
                }
        }

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("listmatch/2000x10000", BM_ListMatch)->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterBenchmark("listmatch/2000x10000-full-tables", BM_ListMatchFullTables)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    RegisterBenchmark("hash/1000-noexif", [](benchmark::State& s) { BM_Hash(s, "noexif"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    RegisterBenchmark("djpeg-1/8/1000-noexif", [](benchmark::State& s) { BM_Djpeg(s, "noexif"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    RegisterBenchmark("hash/1000-exif", [](benchmark::State& s) { BM_Hash(s, "exif"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    RegisterBenchmark("djpeg-1/8/1000-exif", [](benchmark::State& s) { BM_Djpeg(s, "exif"); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
