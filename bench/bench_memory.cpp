// Resident memory of a 10,000-photo folder in the composed main window (the application as main()
// puts it together, memory guard included), over camera-like files: 24-megapixel JPEGs with and
// without their EXIF thumbnails. The peak from the drop through 40 s with no key (the background
// passes that follow an opening) and the size 30 s after the drop; then the peak while scrolling end
// to end and the size 30 s after the scrolling stopped; the small 1600 x 1067 gradients of earlier
// runs beside it.
//
//   bench_memory --make-fixtures DIR [--count N]   writes the folders (below)
//   bench_memory [--fixtures DIR] [benchmark flags]
//
// "camera10k" holds 10,000 names linked to the camera JPEGs of scripts/make-bench-fixtures
// ("thumbnails/exif"): every name is a photo of its own to the application (its own thumbnail,
// its own cache entries) while the disk holds the few distinct files once; "camera10k-noexif" the
// same of the camera JPEGs without an EXIF thumbnail ("thumbnails/noexif"), which every pass has to
// decode. "small10k" holds 10,000 small JPEGs.
#include "BenchSupport.h"
#include "BenchWindow.h"

#include "grid/ThumbnailCollectionView.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentMap>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

QString g_fixtures;
constexpr int kPhotos = 10000;

int makeSmall(const QString& dir, int count) {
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

int makeCamera(const QString& dir, const QString& cameraSet, int count) {
    const QStringList sources = BenchSupport::filesOf(cameraSet);
    if (sources.isEmpty()) {
        std::fprintf(stderr, "missing %s: the thumbnail fixtures come first\n", qPrintable(cameraSet));
        return 1;
    }
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        const QString name = dir + QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(sources.at(i % sources.size())).constData(), QFile::encodeName(name).constData()) != 0 &&
            !QFileInfo::exists(name))
            return 1;
    }
    std::printf("linked %d names to %d camera files into %s\n", count, int(sources.size()), qPrintable(dir));
    return 0;
}

// Resident size every 100 ms for `seconds` (the event loop runs meanwhile): the largest seen and the
// last. Peaks between two samples are caught by VmHWM, reset before.
struct Sampled {
    double peakMB = 0;
    double lastMB = 0;
};
Sampled sampleFor(double seconds) {
    BenchSupport::resetPeakRss();
    Sampled s;
    // KORVANEL_BENCH_TRACE=1 prints every second's size (where the memory goes over time).
    static const bool trace = qEnvironmentVariableIsSet("KORVANEL_BENCH_TRACE");
    QElapsedTimer t;
    t.start();
    int tick = 0;
    while (t.nsecsElapsed() / 1e9 < seconds) {
        QTest::qWait(100);
        s.lastMB = BenchSupport::currentRssMB();
        s.peakMB = std::max(s.peakMB, s.lastMB);
        if (trace && ++tick % 10 == 0) std::fprintf(stderr, "  %5.1f s %6.0f MB\n", t.nsecsElapsed() / 1e9, s.lastMB);
    }
    s.peakMB = std::max(s.peakMB, BenchSupport::peakRssMB());
    return s;
}

// The composed window, the folder dropped on it and left alone for 40 s (the passes that follow an
// opening run with no key), then the grid scrolled a page at a time (each page given the time a
// photographer's eye needs to skim it), then 30 s of rest. In this (fresh) process; prints the
// scroll seconds and the sizes in MB: at the start, the peak from the drop through the idle 40 s,
// the size 30 s after the drop, the peak while scrolling, and 30 s after the scrolling.
int scrollOnce(const QString& folder) {
    const int files = int(BenchSupport::filesOf(folder).size());
    QTemporaryDir home;
    BenchSupport::useHome(home.path());
    const double startMB = BenchSupport::currentRssMB();
    BenchSupport::ComposedWindow w(QSize(2400, 1350));
    if (!w.exposed()) return 1;
    BenchSupport::resetPeakRss();
    if (!w.drop(folder) ||
        !QTest::qWaitFor([&] { return w.store().photoCount() == files && w.store().selectedPhotoID(); }, 60000))
        return 1;
    auto* grid = w.window.findChild<ThumbnailCollectionView*>();
    if (!grid) return 1;
    // The drop itself is part of the idle stretch: the passes start with it.
    const double openPeakMB = BenchSupport::peakRssMB();
    const Sampled first = sampleFor(30);
    const Sampled rest = sampleFor(10);
    const double idlePeakMB = std::max({openPeakMB, first.peakMB, rest.peakMB});
    const double idleAfterMB = first.lastMB;
    std::fprintf(stderr, "idle: peak %.0f MB, %.0f MB 30 s after the drop, %.0f MB at 40 s\n", idlePeakMB,
                 idleAfterMB, rest.lastMB);
    BenchSupport::resetPeakRss();
    QScrollBar* bar = grid->verticalScrollBar();
    QElapsedTimer total;
    total.start();
    while (true) {
        QTest::qWait(60);
        if (bar->value() >= bar->maximum()) break;
        bar->setValue(bar->value() + bar->pageStep());
    }
    const double scrollSeconds = total.nsecsElapsed() / 1e9;
    const double peakMB = BenchSupport::peakRssMB();
    const Sampled after = sampleFor(30);
    std::printf("%.3f %.1f %.1f %.1f %.1f %.1f\n", scrollSeconds, startMB, idlePeakMB, idleAfterMB,
                std::max(peakMB, after.peakMB), after.lastMB);
    return 0;
}

void BM_Scroll(benchmark::State& state, const QString& folder) {
    const int files = int(BenchSupport::filesOf(folder).size());
    if (files < 1000) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    const QByteArray load = BenchSupport::loadAverage();
    for (auto _ : state) {
        const auto v = BenchSupport::runFreshProcessValues({"--scroll", folder});
        if (!v || v->size() != 6) {
            state.SkipWithError("the scroll run failed");
            return;
        }
        state.SetIterationTime(v->at(0));
        state.counters["photos"] = files;
        state.counters["start_MB"] = v->at(1);
        state.counters["idle_peak_MB"] = v->at(2);
        state.counters["idle_30s_MB"] = v->at(3);
        state.counters["scroll_peak_MB"] = v->at(4);
        state.counters["after30s_MB"] = v->at(5);
    }
    state.SetLabel(("load " + load).toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv, {QStringLiteral("--scroll")});
    g_fixtures = args.fixtures;
    // A photographer's screen: the previews are made at its size.
    BenchSupport::useOffscreenScreen(QSize(2560, 1440));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    if (!args.makeFixtures.isEmpty()) {
        // 10,000 files are plenty for any run: a smaller --count from the fixture script is raised.
        const int count = std::max(args.count.value_or(kPhotos), kPhotos);
        if (const int failed = makeSmall(args.makeFixtures + "/small10k", count)) return failed;
        if (const int failed = makeCamera(args.makeFixtures + "/camera10k", args.makeFixtures + "/thumbnails/exif", count))
            return failed;
        return makeCamera(args.makeFixtures + "/camera10k-noexif", args.makeFixtures + "/thumbnails/noexif", count);
    }
    if (args.extra.contains(QStringLiteral("--scroll"))) return scrollOnce(args.extra.value(QStringLiteral("--scroll")));
    benchmark::RegisterBenchmark("memory/window-scroll/camera-10000",
                                 [](benchmark::State& s) { BM_Scroll(s, g_fixtures + "/camera10k"); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("memory/window-scroll/camera-noexif-10000",
                                 [](benchmark::State& s) { BM_Scroll(s, g_fixtures + "/camera10k-noexif"); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("memory/window-scroll/small-10000",
                                 [](benchmark::State& s) { BM_Scroll(s, g_fixtures + "/small10k"); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
