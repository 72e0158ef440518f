// Resident memory of scrolling a 10,000-photo folder end to end in the thumbnail grid, on the
// app's own road (the shared thumbnail caches and loader behind the grid's thumbnail source):
// the peak while scrolling and the size 30 s after the scrolling stopped, with the memory guard
// running as in the app.
//
//   bench_memory --make-fixtures DIR [--count N]   writes N small JPEGs (default 10,000)
//   bench_memory [--fixtures DIR] [benchmark flags]
#include "BenchSupport.h"

#include "grid/GridThumbnails.h"
#include "grid/ThumbnailCollectionView.h"
#include "model/MemoryGuardService.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "thumbnails/ThumbnailLoader.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>
#include <memory>

namespace {

QString g_fixtures;

int makeFixtures(const QString& dir, int count) {
    QDir().mkpath(dir);
    // A few distinct pictures; the files differ in name only, as far as decoding goes.
    QList<QByteArray> variants;
    for (int v = 0; v < 8; ++v) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(1600, 1067);
        spec.seed = quint32(v + 1);
        const QString tmp = dir + QStringLiteral("/variant%1.tmp").arg(v);
        if (!Fixtures::writeJpeg(tmp, spec)) return 1;
        QFile f(tmp);
        f.open(QIODevice::ReadOnly);
        variants << f.readAll();
        f.remove();
    }
    QList<int> idx;
    for (int i = 0; i < count; ++i) idx << i;
    std::atomic<bool> ok{true};
    QtConcurrent::blockingMap(idx, [&](int i) {
        QFile f(dir + QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
        ok = ok && f.open(QIODevice::WriteOnly) && f.write(variants[i % variants.size()]) > 0;
    });
    std::printf("wrote %d files into %s\n", count, qPrintable(dir));
    return ok ? 0 : 1;
}

void BM_ScrollTenThousand(benchmark::State& state) {
    const QStringList files = BenchSupport::filesOf(g_fixtures);
    if (files.size() < 1000) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    for (auto _ : state) {
        MemoryGuardService::shared().start();
        ThumbnailLoader::shared().applyStorageType(ThumbnailLoader::StorageType::localSSD);
        StoreServices services;
        PhotoStore store(services);
        store.sortMode = SortMode::nameAsc;
        QList<PhotoItem> list;
        for (const QString& f : files) {
            PhotoItem p;
            p.jpgURL = f;
            p.fileModDate = QFileInfo(f).lastModified();
            list << p;
        }
        store.folderURL = g_fixtures;
        store.photos = list;
        GridThumbnailSource thumbs(GridThumbnailSource::Backends::shared());
        ThumbnailCollectionView grid(store, nullptr, &thumbs);
        grid.resize(1440, 900);
        grid.show();
        QCoreApplication::processEvents();
        BenchSupport::resetPeakRss();
        const double startMB = BenchSupport::currentRssMB();

        // A page at a time, each page given the time a photographer's eye needs to skim it.
        QScrollBar* bar = grid.verticalScrollBar();
        QElapsedTimer total;
        total.start();
        while (true) {
            QElapsedTimer page;
            page.start();
            while (page.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (bar->value() >= bar->maximum()) break;
            bar->setValue(bar->value() + bar->pageStep());
        }
        const double scrollSeconds = total.nsecsElapsed() / 1e9;
        ThumbnailLoader::shared().waitForIdle();
        const double peakMB = BenchSupport::peakRssMB();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        state.SetIterationTime(scrollSeconds);
        state.counters["photos"] = files.size();
        state.counters["start_MB"] = startMB;
        state.counters["peak_MB"] = peakMB;
        state.counters["after30s_MB"] = BenchSupport::currentRssMB();
        GridThumbnailSource::waitForIdle();
    }
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    g_fixtures = args.fixtures + "/small10k";
    // Settings and caches of the run live beside the fixtures, never in the user's folders.
    for (const char* var : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const QString d = QDir::cleanPath(g_fixtures + "/../bench-home-memory/" + QString::fromLatin1(var).toLower());
        QDir().mkpath(d);
        qputenv(var, QFile::encodeName(d));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    if (!args.makeFixtures.isEmpty()) {
        // 10,000 files are plenty for any run: a smaller --count from the fixture script is raised.
        return makeFixtures(args.makeFixtures + "/small10k", std::max(args.count.value_or(10000), 10000));
    }
    // As after the first launch on a standard machine.
    UserDefaults::standard().setDouble(QStringLiteral("thumbnailCacheMaxGB"), 1.5);
    benchmark::RegisterBenchmark("memory/scroll-10000", BM_ScrollTenThousand)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
