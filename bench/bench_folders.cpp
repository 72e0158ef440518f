// Folder scan and pairing speed: flat folders, folder trees and the streaming scan's first batch.
#include "folders/FolderLoader.h"
#include "folders/FolderScan.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include "BenchSupport.h"
#include "BenchWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A card-like mix per 10 files: 3 JPEG+RAW pairs, 2 RAW alone, 1 video, 1 other (sidecar).
void fillFolder(const QString& dir, int files, int offset = 0) {
    QDir().mkpath(dir);
    const char* rawExt[] = {"CR3", "NEF", "ARW", "DNG"};
    int made = 0;
    for (int i = 0; made < files; ++i) {
        const QString base = dir + QStringLiteral("/IMG_%1").arg(offset + i, 5, 10, QLatin1Char('0'));
        auto touch = [&](const QString& path) {
            if (made >= files)
                return;
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            ++made;
        };
        switch (i % 7) {
        case 0:
        case 1:
        case 2:
            touch(base + QStringLiteral(".JPG"));
            touch(base + QLatin1Char('.') + QLatin1String(rawExt[i % 4]));
            break;
        case 3:
        case 4: touch(base + QLatin1Char('.') + QLatin1String(rawExt[i % 4])); break;
        case 5: touch(base + QStringLiteral(".MP4")); break;
        default: touch(base + QStringLiteral(".xmp")); break;
        }
    }
}

struct Fixture {
    QTemporaryDir root;
    QString flat, tree;
    Fixture() {
        flat = root.filePath(QStringLiteral("flat"));
        tree = root.filePath(QStringLiteral("tree"));
        fillFolder(flat, 10000);
        for (int d = 0; d < 20; ++d)
            fillFolder(tree + QStringLiteral("/%1CANON").arg(100 + d), 500, d * 1000);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ScanFlat10k(benchmark::State& state) {
    const QString dir = fixture().flat;
    FileMatchingService::scanAndMatch(dir, false);  // warm cache
    qsizetype entries = 0;
    for (auto _ : state) {
        auto items = FileMatchingService::scanAndMatch(dir, false, {false});
        entries = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_ScanFlat10k)->Unit(benchmark::kMillisecond);

void BM_ScanFlat10kByNumber(benchmark::State& state) {
    const QString dir = fixture().flat;
    for (auto _ : state)
        benchmark::DoNotOptimize(FileMatchingService::scanAndMatch(dir, false, {true}));
}
BENCHMARK(BM_ScanFlat10kByNumber)->Unit(benchmark::kMillisecond);

void BM_ScanTree20x500(benchmark::State& state) {
    const QString dir = fixture().tree;
    FileMatchingService::scanAndMatch(dir, true);
    qsizetype entries = 0;
    for (auto _ : state) {
        auto items = FileMatchingService::scanAndMatch(dir, true, {false});
        entries = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_ScanTree20x500)->Unit(benchmark::kMillisecond);

// Streaming scan of the tree: time to the first batch on the main thread and to the end.
void BM_StreamingTree(benchmark::State& state) {
    const QString dir = fixture().tree;
    double firstTotal = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double first = -1;
        bool done = false;
        QEventLoop loop;
        FileMatchingService::scanAndMatchStreaming(
            dir, true, false, [] { return false; }, {},
            [&](QList<PhotoItem>) {
                if (first < 0)
                    first = timer.nsecsElapsed() / 1e9;
            },
            [&](int) {
                done = true;
                loop.quit();
            });
        if (!done)
            loop.exec();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        firstTotal += first;
    }
    state.counters["firstBatch_ms"] = firstTotal * 1000.0 / double(state.iterations());
}
BENCHMARK(BM_StreamingTree)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole single-folder load into the application's store: from loadFolder() to the list installed.
void BM_LoadFolderIntoStore10k(benchmark::State& state) {
    const QString dir = fixture().flat;
    BenchSupport::ComposedWindow app(QSize(1280, 800));
    FolderLoader& loader = app.parts.folders();
    PhotoStore& store = app.store();
    for (auto _ : state) {
        store.photos = QList<PhotoItem>();
        QElapsedTimer timer;
        timer.start();
        loader.loadFolder(dir, false);
        while (store.photos->size() < 6000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_LoadFolderIntoStore10k)->UseManualTime()->Unit(benchmark::kMillisecond);

// The recursive load of the tree in the application: time until the store holds its first photos.
void BM_RecursiveFirstBatchInStore(benchmark::State& state) {
    const QString dir = fixture().tree;
    BenchSupport::ComposedWindow app(QSize(1280, 800));
    FolderLoader& loader = app.parts.folders();
    PhotoStore& store = app.store();
    double total = 0;
    for (auto _ : state) {
        store.photos = QList<PhotoItem>();
        QElapsedTimer timer;
        timer.start();
        loader.loadPhotosRecursive(dir);
        while (store.photos->size() < 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        while (store.isRecursiveScanInProgress)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        total += timer.nsecsElapsed() / 1e9;
    }
    state.counters["wholeTree_ms"] = total * 1000.0 / double(state.iterations());
}
BENCHMARK(BM_RecursiveFirstBatchInStore)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchSupport::useHome(home.path());
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    return BenchSupport::runBenchmarks(args);
}
