// Preview speed: time to the first image, the screen-sized image and the full resolution for a
// 24-megapixel camera JPEG (~8 MB of noise and detail) as a plain stream, with a camera's large
// preview behind it (Multi-Picture) and cut by restart markers, a DNG with a full-size camera
// preview and a 50 MB 16-bit TIFF, with empty caches (cold) and with the caches filled by a
// previous showing (cached); holding the arrow key through 24-megapixel JPEGs at the keyboard's
// repeat rate; and the peers on the same file at the same output size (djpeg -scale,
// vipsthumbnail -s <edge>).
//
//   bench_preview [--fixtures DIR] [benchmark flags]
//
// The camera files are those of scripts/make-bench-fixtures ("thumbnails/"); the TIFF is written
// on first use into DIR (default $KORVANEL_BENCH_FIXTURES, else <build>/bench-fixtures) under
// "preview/". "Cold" is a fresh process after the page cache was dropped (where permitted; the
// counter page_cache_dropped says), with the application's caches empty; the peers' runs drop the
// page cache too.
#include "model/MemoryGuardService.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewLoadingPolicy.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "support/Fixtures.h"
#include "thumbnails/DiskThumbnailCache.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

QString g_fixtures;
// The screen stage of a 1440-point-wide 2x display.
const int kScreenEdge = PreviewImageCache::optimalPreviewSize(2.0, 1440.0);
constexpr int kNavigationCount = 200;
// A held arrow key repeats about 30 times a second (KORVANEL_BENCH_REPEAT_MS sets another rate).
const double kKeyRepeatMs =
    qEnvironmentVariableIsSet("KORVANEL_BENCH_REPEAT_MS") ? qEnvironmentVariable("KORVANEL_BENCH_REPEAT_MS").toDouble() : 33.0;
constexpr QSize kTiffSize{3600, 2400};  // x 3 channels x 2 bytes = 51.8 MB

// Smooth gradient with fine grain, so the JPEG compresses like a photograph (about 1 byte per
// pixel at quality 90) rather than like a flat colour.
QImage cameraLike(QSize size, quint32 seed) {
    QImage img = Fixtures::makeImage(size, Fixtures::Content::gradient, QColor(150, 120, 90), seed);
    Fixtures::addGrain(img, seed);
    return img;
}

QString fixture(const QString& name) { return g_fixtures + QLatin1Char('/') + name; }
// The camera files of scripts/make-bench-fixtures.
QString cameraFile(const QString& set, int index) {
    const QString ext = set == QLatin1String("dng") ? QStringLiteral("DNG") : QStringLiteral("JPG");
    return QDir::cleanPath(g_fixtures + QStringLiteral("/../thumbnails/%1/IMG_%2.%3")
                                             .arg(set).arg(index + 1, 4, 10, QLatin1Char('0')).arg(ext));
}

bool makeFixtures() {
    QDir().mkpath(g_fixtures);
    std::fprintf(stderr, "fixtures in %s\n", qPrintable(g_fixtures));
    for (const char* set : {"noexif", "dng"})
        if (!QFileInfo::exists(cameraFile(QString::fromLatin1(set), 0))) {
            std::fprintf(stderr, "missing %s: run scripts/make-bench-fixtures\n",
                         qPrintable(cameraFile(QString::fromLatin1(set), 0)));
            return false;
        }
    if (!QFile::exists(fixture("camera24.jpg")) && !QFile::copy(cameraFile("noexif", 0), fixture("camera24.jpg")))
        return false;
    if (!QFile::exists(fixture("camera.dng")) && !QFile::copy(cameraFile("dng", 0), fixture("camera.dng")))
        return false;
    for (const auto& [set, name] : {std::pair{"mpf", "camera-mpf.jpg"}, std::pair{"restart", "camera-bands.jpg"}}) {
        if (QFileInfo::exists(fixture(name))) continue;
        if (!QFileInfo::exists(cameraFile(QString::fromLatin1(set), 0))) {
            std::fprintf(stderr, "missing %s: run scripts/make-bench-fixtures\n",
                         qPrintable(cameraFile(QString::fromLatin1(set), 0)));
            return false;
        }
        if (!QFile::copy(cameraFile(QString::fromLatin1(set), 0), fixture(name))) return false;
    }
    if (!QFileInfo::exists(fixture("scan16.tif"))) {
        QImage img = cameraLike(kTiffSize, 11).convertToFormat(QImage::Format_RGBX64);
        QImageWriter w(fixture("scan16.tif"), "tiff");
        w.setCompression(0);
        if (!w.write(img)) return false;
    }
    return true;
}

PreviewRequest requestFor(const QString& path) {
    PreviewRequest r;
    r.itemURL = r.sourceURL = path;
    r.modDate = QFileInfo(path).lastModified();
    r.longEdge = kScreenEdge;
    return r;
}

// Fresh memory caches per measurement; the disk tiers in `folder` (a new temporary one when empty).
struct Caches {
    explicit Caches(const QString& folder = {}) : root(folder.isEmpty() ? tmp.path() : folder) {}
    QTemporaryDir tmp;
    QString root;
    PreviewImageCache preview{root + "/previews", PreviewImageCache::defaultMaxBytes(16ULL << 30), 50};
    HiResImageCache hiRes{3};
    DiskThumbnailCache disk{root + "/thumbs", root + "/thumbs.index"};
    PreviewPipeline pipeline{preview, hiRes, &disk, nullptr};
};

// cold: empty caches; memory: shown before in this session; disk: shown in an earlier session
// (only the disk tiers are left: preview files and the derived thumbnail).
enum class Warmth { cold, memory, disk };

struct StageTimes {
    std::map<PreviewStage, double> ms;
};

// One showing: load, wait for the screen stage, ask for the full resolution, wait for it.
StageTimes showOnce(PreviewPipeline& pipeline, const PreviewRequest& r) {
    StageTimes t;
    QObject context;
    QElapsedTimer clock;
    clock.start();
    auto sink = [&](PreviewStage s, const QImage&) {
        if (!t.ms.count(s)) t.ms[s] = clock.nsecsElapsed() / 1e6;
    };
    pipeline.load(r, &context, sink);
    while (!t.ms.count(PreviewStage::screen) && !t.ms.count(PreviewStage::full) && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    pipeline.loadFullResolution(r, &context, sink);
    while (!t.ms.count(PreviewStage::full) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // A stage skipped because a larger one was at hand counts as reached then.
    const double full = t.ms.count(PreviewStage::full) ? t.ms[PreviewStage::full] : -1;
    if (!t.ms.count(PreviewStage::screen)) t.ms[PreviewStage::screen] = full;
    if (!t.ms.count(PreviewStage::first)) t.ms[PreviewStage::first] = t.ms[PreviewStage::screen];
    return t;
}

// One cold showing in this (fresh) process: a copy of the file first, as the app's long-lived
// decode threads have shown photos before; then the file. Prints first, screen and full in ms.
int coldShow(const QString& file) {
    Caches caches;
    const QString warm = fixture("warm-" + file);
    if (!QFileInfo::exists(warm)) QFile::copy(fixture(file), warm);
    showOnce(caches.pipeline, requestFor(warm));
    caches.pipeline.waitForIdle();
    StageTimes t = showOnce(caches.pipeline, requestFor(fixture(file)));
    std::printf("%.3f %.3f %.3f\n", t.ms[PreviewStage::first], t.ms[PreviewStage::full], t.ms[PreviewStage::screen]);
    caches.pipeline.waitForIdle();
    caches.preview.waitForDiskWork();
    return 0;
}

// Cold: each showing in a fresh process after the page cache was dropped.
void BM_ShowCold(benchmark::State& state, const QString& file) {
    std::map<PreviewStage, double> sum;
    int n = 0;
    bool dropped = true;
    for (auto _ : state) {
        dropped = BenchSupport::dropPageCache() && dropped;
        const auto v = BenchSupport::runFreshProcessValues({"--cold-show", file, "--fixtures", g_fixtures + "/.."});
        if (!v || v->size() != 3) {
            state.SkipWithError("the cold run failed");
            return;
        }
        sum[PreviewStage::first] += v->at(0);
        sum[PreviewStage::full] += v->at(1);
        sum[PreviewStage::screen] += v->at(2);
        ++n;
        state.SetIterationTime(v->at(2) / 1000.0);
    }
    state.counters["first_ms"] = sum[PreviewStage::first] / n;
    state.counters["screen_ms"] = sum[PreviewStage::screen] / n;
    state.counters["full_ms"] = sum[PreviewStage::full] / n;
    state.counters["page_cache_dropped"] = dropped ? 1 : 0;
}

void BM_Show(benchmark::State& state, const QString& file, Warmth warmth) {
    if (warmth == Warmth::cold) return BM_ShowCold(state, file);
    const PreviewRequest r = requestFor(fixture(file));
    std::map<PreviewStage, double> sum;
    int n = 0;
    for (auto _ : state) {
        QTemporaryDir session;
        auto earlier = std::make_unique<Caches>(session.path());
        showOnce(earlier->pipeline, r);
        earlier->pipeline.waitForIdle();
        earlier->preview.waitForDiskWork();
        earlier->disk.waitForBackgroundWork();
        if (warmth == Warmth::disk) earlier.reset();
        Caches fresh(session.path());
        Caches& caches = earlier ? *earlier : fresh;
        const StageTimes t = showOnce(caches.pipeline, r);
        for (const auto& [stage, ms] : t.ms) sum[stage] += ms;
        ++n;
        state.SetIterationTime(t.ms.at(PreviewStage::screen) / 1000.0);
        caches.pipeline.waitForIdle();
        caches.preview.waitForDiskWork();
    }
    state.counters["first_ms"] = sum[PreviewStage::first] / n;
    state.counters["screen_ms"] = sum[PreviewStage::screen] / n;
    state.counters["full_ms"] = sum[PreviewStage::full] / n;
}

// Holding the arrow key through 24-megapixel JPEGs at the repeat rate, on the app's road: each
// step is a quick load (what is at hand, plus any prefetch landing for it) followed by the
// prefetch of the photos ahead. A step counts as shown when its screen image arrived before the
// next key repeat. After the last step the key is released: the time to its screen image.
void BM_HoldArrowKey(benchmark::State& state) {
    QStringList files;
    for (int i = 0; i < kNavigationCount && QFileInfo::exists(cameraFile("noexif", i)); ++i)
        files << cameraFile("noexif", i);
    for (auto _ : state) {
        Caches caches;
        const int depth = PreviewPipeline::prefetchDepth(MemoryGuardService::shared().lastLayer(), 0);
        int shownAtScreenSize = 0;
        QElapsedTimer total;
        total.start();
        QObject context;
        for (int i = 0; i < files.size(); ++i) {
            bool shown = false;
            QElapsedTimer step;
            step.start();
            caches.pipeline.load(requestFor(files[i]), &context, [&](PreviewStage s, const QImage&) {
                if (s != PreviewStage::first) shown = true;
            }, /*quick=*/true);
            // As the preview view does during a burst: the photo on screen first, then those ahead.
            QList<PreviewRequest> ahead{requestFor(files[i])};
            for (int k : PreviewPipeline::neighbourOrder(i, int(files.size()), depth,
                                                         caches.preview.maxEntries() - 1, +1))
                ahead << requestFor(files[k]);
            caches.pipeline.prefetch(ahead);
            while (step.nsecsElapsed() / 1e6 < kKeyRepeatMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            shownAtScreenSize += shown;
        }
        const double seconds = total.nsecsElapsed() / 1e9;
        // Released on the last photo.
        QElapsedTimer release;
        release.start();
        bool settled = false;
        caches.pipeline.load(requestFor(files.last()), &context, [&](PreviewStage s, const QImage&) {
            if (s != PreviewStage::first) settled = true;
        });
        while (!settled && release.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(seconds);
        state.counters["photos"] = files.size();
        state.counters["repeat_ms"] = kKeyRepeatMs;
        state.counters["steps/s"] = files.size() / seconds;
        state.counters["shown/s"] = shownAtScreenSize / seconds;
        state.counters["shown_%"] = 100.0 * shownAtScreenSize / files.size();
        state.counters["release_ms"] = release.nsecsElapsed() / 1e6;
        state.counters["peak_cache_MB"] = caches.preview.currentBytesForTesting() / 1048576.0;
        state.counters["rss_MB"] = BenchSupport::currentRssMB();
        caches.pipeline.cancel();
        caches.pipeline.waitForIdle();
        caches.preview.waitForDiskWork();
    }
}

// A peer making the same screen-sized image of the same file, one process at a time, each after
// the page cache was dropped (as the cold showings).
void BM_PeerPreview(benchmark::State& state, const QString& program, const QStringList& args) {
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty()) {
        state.SkipWithError("peer not installed");
        return;
    }
    bool dropped = true;
    for (auto _ : state) {
        dropped = BenchSupport::dropPageCache() && dropped;
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(exe, args);
        p.waitForFinished(-1);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            state.SkipWithError("the peer failed");
            return;
        }
    }
    state.counters["page_cache_dropped"] = dropped ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv, {QStringLiteral("--cold-show")});
    g_fixtures = args.fixtures + "/preview";
    // Settings and caches of the run live beside the fixtures, never in the user's folders.
    BenchSupport::useHome(g_fixtures + "/../bench-home");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Korvanel"));
    if (args.extra.contains(QStringLiteral("--cold-show"))) return coldShow(args.extra.value(QStringLiteral("--cold-show")));
    if (!makeFixtures()) {
        std::fprintf(stderr, "could not write the fixtures\n");
        return 1;
    }
    std::fprintf(stderr, "screen stage long edge %d px, %d decode threads\n", kScreenEdge, QThread::idealThreadCount());
    if (qEnvironmentVariableIsSet("KORVANEL_BENCH_TIME_FILE")) {  // one file, one decoder call at a time
        const QString f = qEnvironmentVariable("KORVANEL_BENCH_TIME_FILE");
        for (const int edge : {kScreenEdge, 0}) {
            for (int rep = 0; rep < 3; ++rep) {
                PreviewLoadTrace trace;
                const double cpu = BenchSupport::cpuSeconds(RUSAGE_SELF);
                QElapsedTimer wall;
                wall.start();
                const QImage img = PreviewImageCache::loadOptimized(f, edge, &trace);
                const double ms = wall.nsecsElapsed() / 1e6;
                // CPU of every thread: what the decode costs whatever the machine's load.
                std::printf("edge %d: %.1f ms (%.1f ms CPU) %dx%d via %s\n", edge, ms,
                            (BenchSupport::cpuSeconds(RUSAGE_SELF) - cpu) * 1000, img.width(), img.height(),
                            qPrintable(trace.source));
            }
        }
        return 0;
    }

    for (const char* file : {"camera24.jpg", "camera-mpf.jpg", "camera-bands.jpg", "camera.dng", "scan16.tif"}) {
        const QString f = QString::fromLatin1(file);
        const std::pair<Warmth, const char*> kinds[] = {
            {Warmth::cold, "/cold"}, {Warmth::memory, "/cached-memory"}, {Warmth::disk, "/cached-disk"}};
        for (const auto& [warmth, name] : kinds) {
            // The other camera JPEGs differ from the plain one only before the cache.
            if (warmth != Warmth::cold && f.startsWith(QLatin1String("camera-"))) continue;
            benchmark::RegisterBenchmark((std::string("show/") + file + name).c_str(),
                                         [f, w = warmth](benchmark::State& st) { BM_Show(st, f, w); })
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(warmth == Warmth::cold ? 5 : 3);
        }
    }
    benchmark::RegisterBenchmark("navigate/24mp-jpeg/held-key", BM_HoldArrowKey)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    // The smallest DCT scale covering the screen edge, as the app decodes: 3/8 of 6000 = 2250.
    const QString jpeg = fixture("camera24.jpg");
    const QString djpegScale = QString::number(std::max(1, (kScreenEdge * 8 + 5999) / 6000)) + "/8";
    benchmark::RegisterBenchmark("peer/djpeg-scale/camera24.jpg", [=](benchmark::State& st) {
        BM_PeerPreview(st, "djpeg", {"-scale", djpegScale, "-outfile", "/dev/null", jpeg});
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    const QString vipsOut = g_fixtures + "/vips-preview.jpg";
    benchmark::RegisterBenchmark("peer/vipsthumbnail/camera24.jpg", [=](benchmark::State& st) {
        BM_PeerPreview(st, "vipsthumbnail", {"-s", QString::number(kScreenEdge), "-o", vipsOut, jpeg});
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
