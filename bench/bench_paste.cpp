// Pasting photos out of a large folder: how long the window is held when the paste begins, and
// how long the worker takes to gather the photos (their pair's other file and their sidecars).
#include "fileops/PhotoTransfer.h"
#include "input/PasteTransfer.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kPairs = 4000;       // JPEG + RAW
constexpr int kSidecars = 2000;    // the first pairs have an XMP: 10,000 files in all
constexpr int kPasted = 2000;      // the photos with a sidecar are pasted

// A loaded folder of 10,000 files and an empty destination.
struct Shoot {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("shoot"));
    QString dest = dir.filePath(QStringLiteral("keepers"));
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PhotoStore> store;
    QStringList pasted;

    Shoot() {
        QDir().mkpath(folder);
        QDir().mkpath(dest);
        const auto touch = [](const QString& path) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write("x");
        };
        QList<PhotoItem> photos;
        for (int i = 0; i < kPairs; ++i) {
            const QString base = folder + QStringLiteral("/IMG_%1").arg(i, 5, 10, QLatin1Char('0'));
            touch(base + QStringLiteral(".JPG"));
            touch(base + QStringLiteral(".CR2"));
            if (i < kSidecars) touch(base + QStringLiteral(".xmp"));
            PhotoItem p;
            p.jpgURL = base + QStringLiteral(".JPG");
            p.rawURL = base + QStringLiteral(".CR2");
            photos << p;
            if (i < kPasted) pasted << p.jpgURL;
        }
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        StoreServices services;
        services.defaults = defaults.get();
        services.performanceTier = [] { return 1; };
        store = std::make_unique<PhotoStore>(services);
        store->photos = photos;
        store->folderURL = folder;
    }
};

Shoot& shoot() {
    static Shoot s;
    return s;
}

// Main thread: from the paste command until start() hands the work over. The job itself is
// then run cancelled (nothing is copied) and not timed.
void BM_PasteStart2000of10000(benchmark::State& state) {
    Shoot& s = shoot();
    std::function<void()> held;
    PasteTransfer::Options options = PasteTransfer::Options::paste();
    options.dispatch = [&held](std::function<void()> job) { held = std::move(job); };
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool started = PasteTransfer::start(*s.store, s.pasted, s.dest, false, options,
                                                  [](const QList<FileConflict>&) { return FileConflictStrategy::cancel; });
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!started) {
            state.SkipWithError("the paste did not start");
            return;
        }
        s.store->bgExportCancelled = true;
        while (held) {
            std::function<void()> job = std::move(held);
            held = nullptr;
            job();
            while (s.store->bgExportActive.get() && !held) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    state.counters["photos"] = kPasted;
}
BENCHMARK(BM_PasteStart2000of10000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Worker: the photos of the pasted paths, each with its RAW and its sidecar.
void BM_UnitsFor2000of10000(benchmark::State& state) {
    Shoot& s = shoot();
    const PhotoTransfer::Lookup lookup = PhotoTransfer::lookupFrom(*s.store, s.pasted);
    qsizetype files = 0;
    for (auto _ : state) {
        const QList<PhotoTransfer::Unit> units = PhotoTransfer::unitsFor(s.pasted, lookup);
        files = PhotoTransfer::filesOf(units).size();
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = double(files);
}
BENCHMARK(BM_UnitsFor2000of10000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchSupport::useHome(home.path());
    QCoreApplication app(argc, argv);
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    return BenchSupport::runBenchmarks(args);
}
