// The culling road as the photographer feels it, in the composed main window: key presses sent to
// the window, frames read from the preview's paint events.
//
//   window/held-key/{quiet,loaded}  an arrow key held at 30 repeats a second through 24-megapixel
//                                   camera JPEGs: photos drawn at screen quality per second, the
//                                   share of the hold a stand-in (thumbnail or nothing) was on
//                                   screen, the main thread's CPU per key; "loaded" with a CPU hog
//                                   per core running beside the app
//   window/zoom-100/{at-once,after-1s,cold,at-once-loaded,at-once-restart-markers}
//                                   an arrow key, then the zoom key to 100 % at the first
//                                   screen-quality frame (or a second later; "cold" drops the page
//                                   cache first; "loaded" beside a CPU hog per core; the last on the
//                                   files cut by restart markers, the others on files without): time from the
//                                   zoom key to the first frame drawn from the photo's true pixels
//                                   (checked against a full decode of the file)
//   peer/djpeg-full                 djpeg decoding the same files at full size, one at a time
//   peer/djpeg-screen/{quiet,loaded}  djpeg at the screen stage's DCT scale, photos per second
//   window/start-up                 the application binary started as a user starts it, in a fresh
//                                   process: to the first answer of its event loop
//   window/first-screen/...         a folder dropped on the window: to the grid's first frame
//                                   showing its photos, and to its first frame with every cell
//                                   on screen drawn with its thumbnail (caches empty)
//
//   bench_window [--fixtures DIR] [--screen WxH] [--keys-per-second N] [benchmark flags]
//
// The window runs on the offscreen platform with one screen of --screen (default 2560x1440, the
// preview's screen stage follows its width), unless QT_QPA_PLATFORM says otherwise. The files are
// the "exif" set of scripts/make-bench-fixtures.
#include "platform/UserDefaults.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "preview-pipeline/SourceFactsCache.h"
#include "preview/PhotoPreviewView.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "ReferenceDecode.h"
#include "support/ChildProcesses.h"

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>


#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

QString g_fixtures;
double g_keysPerSecond = 30;
// A keyboard's delay before a held key starts repeating.
constexpr double kRepeatDelayMs = 500;
int g_heldKeys = 150;

QString cameraFolder() { return g_fixtures + QStringLiteral("/thumbnails/exif"); }
// The same pictures cut by a restart marker at every MCU row, as cameras write them.
QString restartFolder() { return g_fixtures + QStringLiteral("/thumbnails/restart"); }

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A CPU hog per core (`yes` into /dev/null) for as long as it lives, and not longer than the bench.
struct CpuHogs {
    std::vector<std::unique_ptr<QProcess>> procs;
    explicit CpuHogs(int count) {
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setStandardOutputFile(QProcess::nullDevice());
            ChildProcesses::endWithUs(*p);
            p->start(QStringLiteral("yes"), {});
            p->waitForStarted();
            procs.push_back(std::move(p));
        }
    }
    ~CpuHogs() {
        for (auto& p : procs) {
            p->kill();
            p->waitForFinished();
        }
    }
};

// One paint of the preview: when, which photo, which stage, the zoom.
struct Frame {
    double ms = 0;
    QUuid photo;
    std::optional<PreviewStage> stage;
    int zoomPercent = 0;
    QSize imageSize;
};

class FrameRecorder : public QObject {
public:
    FrameRecorder(PhotoPreviewView* view, const QElapsedTimer& clock) : view_(view), clock_(clock) {
        view->installEventFilter(this);
    }
    ~FrameRecorder() override {
        if (view_) view_->removeEventFilter(this);
    }
    std::vector<Frame> frames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::Paint) {
            Frame f;
            f.ms = clock_.nsecsElapsed() / 1e6;
            if (view_->photo()) f.photo = view_->photo()->id;
            f.stage = view_->displayedImage().isNull() ? std::nullopt : view_->currentStage();
            f.zoomPercent = view_->viewState().zoomPercent();
            f.imageSize = view_->displayedImage().size();
            frames.push_back(f);
        }
        return false;
    }

private:
    QPointer<PhotoPreviewView> view_;
    const QElapsedTimer& clock_;
};

// The application as main() puts it together, with the folder dropped on its window.
struct Window {
    QTemporaryDir home;
    std::unique_ptr<BenchSupport::ComposedWindow> app;
    MainWindow* window = nullptr;

    Window() {
        BenchSupport::useHome(home.path());
        app = std::make_unique<BenchSupport::ComposedWindow>(QGuiApplication::primaryScreen()->availableSize() * 0.94);
        window = &app->window;
        if (!app->exposed()) std::fprintf(stderr, "the window was not exposed\n");
    }
    ~Window() {
        PreviewPipeline::shared().cancelAndWait();
        window = nullptr;
        app.reset();
        PreviewImageCache::shared().clearMemory();
        PhotoPreviewView::hiResCacheForTesting().removeAll();
    }
    PhotoStore& store() { return app->store(); }
    bool open(const QString& folder, int expected) {
        if (!app->drop(folder)) return false;
        return QTest::qWaitFor([&] {
            return store().photoCount() == expected && !store().isLoading() && store().selectedPhotoID().has_value();
        }, 60000);
    }
    PhotoPreviewView* preview() {
        for (PhotoPreviewView* v : window->findChildren<PhotoPreviewView*>())
            if (v->isVisible()) return v;
        return nullptr;
    }
    QWidget* keyTarget() {
        QWidget* target = QApplication::focusWidget();
        return target ? target : window;
    }
    // Waits until every thumbnail of the folder is made (the photographer starts culling once the
    // grid is filled) and the machine is quiet again.
    void settle(int timeoutMs = 120000) {
        QElapsedTimer t;
        t.start();
        if (!QTest::qWaitFor([&] { return store().thumbsTotal() > 0 && store().thumbsLoaded() >= store().thumbsTotal(); },
                             timeoutMs))
            std::fprintf(stderr, "the thumbnails were not all made\n");
        QTest::qWait(1500);
        if (qEnvironmentVariableIsSet("KORVANEL_BENCH_SHOT")) window->grab().save(qEnvironmentVariable("KORVANEL_BENCH_SHOT"));
    }
    void focusFirstPhoto() {
        for (const PhotoItem& p : store().filteredPhotos())
            if (!p.isFolder && !p.isParentFolder) {
                store().selectPhoto(p.id, false, false);
                return;
            }
    }
    void tap(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = keyTarget();
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(target, &release);
    }
};

// The files the window lists, in its order.
int photoIndexOf(PhotoStore& store, const QUuid& id) {
    int n = 0;
    for (const PhotoItem& p : store.filteredPhotos()) {
        if (p.isFolder || p.isParentFolder) continue;
        if (p.id == id) return n;
        ++n;
    }
    return -1;
}

// How many camera fixtures there are, or -1 (the benchmark told why) when fewer than `needed`.
int cameraFiles(benchmark::State& state, int needed, const QString& folder = cameraFolder()) {
    const int n = int(BenchSupport::filesOf(folder).size());
    if (n >= needed) return n;
    state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
    return -1;
}

// The camera folder open in `w`, its first photo focused and its thumbnails made: the preview on
// screen, or null once the benchmark is told why not.
PhotoPreviewView* openCameraFolder(Window& w, benchmark::State& state, int files,
                                   const QString& folder = cameraFolder()) {
    if (!w.open(folder, files)) {
        state.SkipWithError("the folder did not open");
        return nullptr;
    }
    w.focusFirstPhoto();
    w.settle();
    PhotoPreviewView* view = w.preview();
    if (!view) state.SkipWithError("no preview on screen");
    return view;
}

// A CPU hog per core for a loaded run (settled in), else none.
std::unique_ptr<CpuHogs> hogsIf(bool loaded) {
    if (!loaded) return nullptr;
    auto hogs = std::make_unique<CpuHogs>(QThread::idealThreadCount());
    QTest::qWait(500);
    return hogs;
}

void BM_HeldKey(benchmark::State& state, bool loaded) {
    const int files = cameraFiles(state, g_heldKeys + 2);
    if (files < 0) return;
    for (auto _ : state) {
        Window w;
        PhotoPreviewView* view = openCameraFolder(w, state, files);
        if (!view) return;
        std::unique_ptr<CpuHogs> hogs = hogsIf(loaded);
        const QByteArray load = BenchSupport::loadAverage();
        std::fprintf(stderr, "before the hold: preview %dx%d, long edge %d, at most %d previews in memory; %d in memory, %d on disk\n",
                     view->width(), view->height(), PreviewRequest::forPhoto(*view->photo()).longEdge, PreviewImageCache::shared().maxEntries(),
                     PreviewImageCache::shared().countForTesting(),
                     int(QDir(PreviewImageCache::shared().diskCacheDir()).entryList(QDir::Files).size()));
        QElapsedTimer clock;
        clock.start();
        FrameRecorder recorder(view, clock);
        QWidget* target = w.keyTarget();
        const double mainCpu0 = threadCpuSeconds();
        const double cpu0 = BenchSupport::cpuSeconds(RUSAGE_SELF);
        // The keyboard: its own clock, whatever the window is doing (events queue up as the window
        // system's would). A press, the repeat delay, then the repeats; the hold is measured from
        // the first repeat to the release.
        QEventLoop holding;
        const double intervalMs = 1000.0 / g_keysPerSecond;
        auto post = [target](QEvent::Type type, bool repeat) {
            QCoreApplication::postEvent(target, new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat));
        };
        std::thread keyboard([&] {
            const auto start = std::chrono::steady_clock::now();
            auto at = [&](double ms) { std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(ms * 1000))); };
            post(QEvent::KeyPress, false);
            for (int k = 0; k < g_heldKeys; ++k) {
                at(kRepeatDelayMs + k * intervalMs);
                post(QEvent::KeyRelease, true);
                post(QEvent::KeyPress, true);
            }
            at(kRepeatDelayMs + g_heldKeys * intervalMs);
            post(QEvent::KeyRelease, false);
            QMetaObject::invokeMethod(&holding, &QEventLoop::quit, Qt::QueuedConnection);
        });
        holding.exec();
        keyboard.join();
        // Every posted key handled.
        QCoreApplication::sendPostedEvents();
        const double holdFrom = kRepeatDelayMs;
        const double holdMs = clock.nsecsElapsed() / 1e6;
        const double mainCpu = threadCpuSeconds() - mainCpu0;
        const double cpu = BenchSupport::cpuSeconds(RUSAGE_SELF) - cpu0;
        const QUuid last = w.store().selectedPhotoID().value_or(QUuid());
        // Released: the time until the photo it stopped on is drawn at screen quality.
        double releaseMs = -1;
        (void)QTest::qWaitFor([&] {
            const auto& f = recorder.frames;
            if (!f.empty() && f.back().photo == last && f.back().stage && *f.back().stage != PreviewStage::first) {
                releaseMs = std::max(0.0, f.back().ms - holdMs);
                return true;
            }
            return false;
        }, 30000);
        hogs.reset();

        // Time shares over the hold, each frame standing until the next.
        double sharpMs = 0, standInMs = 0;
        QSet<QUuid> sharp, seen;
        const auto& frames = recorder.frames;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            const double from = std::max(f.ms, holdFrom);
            const double until = i + 1 < frames.size() ? std::min(frames[i + 1].ms, holdMs) : holdMs;
            if (until <= from) continue;
            const bool screen = f.stage && *f.stage != PreviewStage::first;
            (screen ? sharpMs : standInMs) += until - from;
            seen.insert(f.photo);
            if (screen) sharp.insert(f.photo);
        }
        const double heldMs = holdMs - holdFrom;
        const int moved = photoIndexOf(w.store(), last);
        state.SetIterationTime(heldMs / 1000.0);
        state.counters["keys_per_s"] = g_keysPerSecond;
        state.counters["steps"] = moved;
        state.counters["steps_per_s"] = moved / (heldMs / 1000);
        state.counters["sharp_per_s"] = sharp.size() / (heldMs / 1000);
        state.counters["sharp_time_%"] = 100.0 * sharpMs / heldMs;
        state.counters["standin_time_%"] = 100.0 * standInMs / heldMs;
        state.counters["frames"] = double(frames.size());
        state.counters["main_cpu_ms_per_key"] = 1000.0 * mainCpu / g_heldKeys;
        state.counters["cpu_s"] = cpu;
        state.counters["release_ms"] = releaseMs;
        state.SetLabel(("load " + load).toStdString());
        std::fprintf(stderr, "held key%s: %d keys, %d steps, %d photos drawn, %d at screen quality, load %s\n",
                     loaded ? " (loaded)" : "", g_heldKeys, moved, int(seen.size()), int(sharp.size()), load.constData());
    }
}


// Whether the view shows the middle of `reference` pixel for pixel at 100 % (the view may place
// the image half a pixel either way: the best of the nearby alignments counts).
bool showsTruePixels(PhotoPreviewView* view, const QImage& reference) {
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = view->imageArea();
    const QRectF visible = view->viewState().visibleImageRect();
    // A patch in the middle of the view, clear of the overlays in the corners.
    const int side = 64;
    const QPoint viewCentre = area.center();
    const QPoint imageCentre = visible.center().toPoint();
    int best = side * side;
    for (int sy = -2; sy <= 2; ++sy)
        for (int sx = -2; sx <= 2; ++sx) {
            int mismatched = 0;
            for (int dy = -side / 2; dy < side / 2; ++dy)
                for (int dx = -side / 2; dx < side / 2; ++dx) {
                    const QRgb a = shot.pixel(viewCentre.x() + dx, viewCentre.y() + dy);
                    const QRgb b = reference.pixel(imageCentre.x() + dx + sx, imageCentre.y() + dy + sy);
                    if (a != b) ++mismatched;
                }
            best = std::min(best, mismatched);
        }
    return best == 0;
}

enum class ZoomWhen { atOnce, afterASecond, cold, atOnceLoaded };

void BM_ZoomTo100(benchmark::State& state, ZoomWhen when, const QString& folder = cameraFolder()) {
    constexpr int kPhotos = 6;
    const int files = cameraFiles(state, kPhotos + 2, folder);
    if (files < 0) return;
    for (auto _ : state) {
        Window w;
        PhotoPreviewView* view = openCameraFolder(w, state, files, folder);
        if (!view) return;
        const std::unique_ptr<CpuHogs> hogs = hogsIf(when == ZoomWhen::atOnceLoaded);
        QElapsedTimer clock;
        clock.start();
        FrameRecorder recorder(view, clock);
        std::vector<double> zoomMs, arriveMs;
        int exact = 0;
        bool dropped = true;
        const QByteArray load = BenchSupport::loadAverage();
        for (int k = 0; k < kPhotos; ++k) {
            if (when == ZoomWhen::cold) dropped = BenchSupport::dropPageCache() && dropped;
            recorder.frames.clear();
            const double keyAt = clock.nsecsElapsed() / 1e6;
            w.tap(Qt::Key_Right);
            const QUuid target = w.store().selectedPhotoID().value_or(QUuid());
            auto drawnAtScreen = [&] {
                for (const Frame& f : recorder.frames)
                    if (f.photo == target && f.stage && *f.stage != PreviewStage::first) return true;
                return false;
            };
            if (!QTest::qWaitFor(drawnAtScreen, 30000)) {
                state.SkipWithError("the photo was never drawn");
                return;
            }
            arriveMs.push_back(clock.nsecsElapsed() / 1e6 - keyAt);
            if (when == ZoomWhen::afterASecond) QTest::qWait(1000);
            recorder.frames.clear();
            const double zoomAt = clock.nsecsElapsed() / 1e6;
            // The zoom key until the preview stands at 100 %.
            for (int i = 0; i < 6 && view->viewState().zoomPercent() < 100; ++i) w.tap(Qt::Key_Equal, Qt::ControlModifier);
            auto truePixels = [&] {
                for (const Frame& f : recorder.frames)
                    if (f.photo == target && f.stage == PreviewStage::full && f.zoomPercent == 100) return &f;
                return static_cast<const Frame*>(nullptr);
            };
            if (!QTest::qWaitFor([&] { return truePixels() != nullptr; }, 60000)) {
                state.SkipWithError("100 % never showed the full resolution");
                return;
            }
            zoomMs.push_back(truePixels()->ms - zoomAt);
            const QString file = w.store().photos()[w.store().idx(target).value()].jpgURL;
            exact += showsTruePixels(view, BenchSupport::referenceDecode(file));
            w.tap(Qt::Key_Minus, Qt::ControlModifier);
            w.tap(Qt::Key_Minus, Qt::ControlModifier);
            w.tap(Qt::Key_Minus, Qt::ControlModifier);
            QTest::qWait(1500);
        }
        std::sort(zoomMs.begin(), zoomMs.end());
        double sum = 0;
        for (double v : zoomMs) sum += v;
        state.SetIterationTime(sum / zoomMs.size() / 1000.0);
        state.counters["zoom_ms_mean"] = sum / zoomMs.size();
        state.counters["zoom_ms_median"] = zoomMs[zoomMs.size() / 2];
        state.counters["zoom_ms_max"] = zoomMs.back();
        double arrive = 0;
        for (double v : arriveMs) arrive += v;
        state.counters["arrow_to_screen_ms"] = arrive / arriveMs.size();
        state.counters["exact_%"] = 100.0 * exact / kPhotos;
        if (when == ZoomWhen::cold) state.counters["page_cache_dropped"] = dropped ? 1 : 0;
        state.SetLabel(("load " + load).toStdString());
    }
}

// The application started as a user starts it, in a fresh process each time: from the start to
// the first answer of its event loop (the window is shown and drawn before the loop takes input).
void BM_StartUp(benchmark::State& state) {
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/korvanel");
    if (!QFileInfo(exe).isExecutable()) {
        state.SkipWithError("the application is not built");
        return;
    }
    std::vector<double> ms;
    const QByteArray load = BenchSupport::loadAverage();
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString d = home.filePath(QString::fromLatin1(var).toLower());
            QDir().mkpath(d);
            env.insert(QString::fromLatin1(var), d);
        }
        env.insert(QStringLiteral("KORVANEL_TEST_DRIVER"), QStringLiteral("1"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        ChildProcesses::endWithUs(app);
        QElapsedTimer t;
        t.start();
        app.start(exe, {});
        app.write("state\n");
        QByteArray out;
        while (!out.contains("@@") && t.elapsed() < 30000 && app.state() != QProcess::NotRunning) {
            app.waitForReadyRead(50);
            out += app.readAllStandardOutput();
        }
        const double took = t.nsecsElapsed() / 1e6;
        app.kill();
        app.waitForFinished();
        if (!out.contains("@@")) {
            state.SkipWithError("the application did not answer");
            return;
        }
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.SetLabel(("load " + load).toStdString());
}

// The first screen of a folder: from the drop on the window to the first frame of the grid that
// shows its photos (their cells drawn, thumbnails or not), to the first frame in which every cell
// on screen is drawn with its thumbnail, and to the preview's first frame of the focused photo at
// screen quality (its size read from the file's header and its picture decoded). Every round starts
// with empty thumbnail caches and, where permitted, the page cache dropped.
void BM_FirstScreen(benchmark::State& state, const QString& folder) {
    const int count = int(BenchSupport::filesOf(folder).size());
    if (count == 0) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    std::vector<double> ms, thumbsMs, previewMs;
    const QByteArray load = BenchSupport::loadAverage();
    bool dropped = true;
    for (auto _ : state) {
        Window w;
        // Headers and thumbnails made in an earlier round would flatter this one.
        for (const QString& file : BenchSupport::filesOf(folder)) ImageDimensionCache::shared().remove(file);
        SourceFactsCache::shared().removeAllForTesting();
        ThumbnailCache::shared().removeAll();
        DiskThumbnailCache::shared().clearAll();
        dropped = BenchSupport::dropPageCache() && dropped;
        ThumbnailCollectionView* view = w.app->grid();
        if (!view) {
            state.SkipWithError("no grid");
            return;
        }
        QWidget* grid = view->viewport();
        struct GridFrames : QObject {
            PhotoStore* store = nullptr;
            ThumbnailCollectionView* view = nullptr;
            int expected = 0;
            double drawnAt = -1;
            double thumbsAt = -1;
            QElapsedTimer clock;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() != QEvent::Paint || store->photoCount() < expected) return false;
                if (drawnAt < 0) drawnAt = clock.nsecsElapsed() / 1e6;
                // The cells draw from the memory cache in this paint.
                if (thumbsAt < 0 && BenchSupport::visibleCellsHaveThumbnails(view)) thumbsAt = clock.nsecsElapsed() / 1e6;
                return false;
            }
        } frames;
        frames.store = &w.store();
        frames.view = view;
        frames.expected = count;
        grid->installEventFilter(&frames);
        // The preview appears with the folder: its frames are caught wherever it is made.
        struct PreviewFrames : QObject {
            const QElapsedTimer* clock = nullptr;
            double shownAt = -1;
            bool eventFilter(QObject* watched, QEvent* e) override {
                if (e->type() != QEvent::Paint || shownAt >= 0) return false;
                if (auto* view = qobject_cast<PhotoPreviewView*>(watched))
                    if (!view->displayedImage().isNull() && view->currentStage() != PreviewStage::first)
                        shownAt = clock->nsecsElapsed() / 1e6;
                return false;
            }
        } previewFrames;
        previewFrames.clock = &frames.clock;
        qApp->installEventFilter(&previewFrames);
        auto previewShownAt = [&] { return previewFrames.shownAt; };
        frames.clock.start();
        if (!w.app->drop(folder)) {
            state.SkipWithError("the drop was refused");
            return;
        }
        if (!QTest::qWaitFor([&] { return frames.drawnAt >= 0; }, 60000)) {
            state.SkipWithError("the grid never showed the folder");
            return;
        }
        ms.push_back(frames.drawnAt);
        state.SetIterationTime(frames.drawnAt / 1000);
        if (QTest::qWaitFor([&] { return frames.thumbsAt >= 0; }, 60000)) thumbsMs.push_back(frames.thumbsAt);
        grid->removeEventFilter(&frames);
        if (QTest::qWaitFor([&] { return previewShownAt() >= 0; }, 60000)) previewMs.push_back(previewShownAt());
        qApp->removeEventFilter(&previewFrames);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    std::sort(thumbsMs.begin(), thumbsMs.end());
    if (!thumbsMs.empty()) state.counters["thumbnails_median_ms"] = thumbsMs[thumbsMs.size() / 2];
    std::sort(previewMs.begin(), previewMs.end());
    if (!previewMs.empty()) state.counters["preview_median_ms"] = previewMs[previewMs.size() / 2];
    state.counters["files"] = count;
    state.SetLabel(((dropped ? "page cache dropped, load " : "page cache kept (not permitted), load ") + load).toStdString());
}

// A peer over the files, one process at a time; per file.
void BM_Djpeg(benchmark::State& state, const QStringList& lead, bool loaded, int count) {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (exe.isEmpty()) {
        state.SkipWithError("djpeg not installed");
        return;
    }
    const QStringList files = BenchSupport::filesOf(cameraFolder()).mid(0, count);
    std::unique_ptr<CpuHogs> hogs;
    if (loaded) hogs = std::make_unique<CpuHogs>(QThread::idealThreadCount());
    const QByteArray load = BenchSupport::loadAverage();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (const QString& f : files) {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(exe, QStringList(lead) << QStringLiteral("-outfile") << QStringLiteral("/dev/null") << f);
            p.waitForFinished(-1);
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9 / files.size());
        state.counters["photos_per_s"] = files.size() / (t.nsecsElapsed() / 1e9);
    }
    state.SetLabel(("load " + load).toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(
        argc, argv, {QStringLiteral("--screen"), QStringLiteral("--keys-per-second"), QStringLiteral("--held-keys")});
    g_fixtures = args.fixtures;
    if (args.extra.contains(QStringLiteral("--keys-per-second")))
        g_keysPerSecond = args.extra.value(QStringLiteral("--keys-per-second")).toDouble();
    if (args.extra.contains(QStringLiteral("--held-keys")))
        g_heldKeys = args.extra.value(QStringLiteral("--held-keys")).toInt();
    const QStringList screen = args.extra.value(QStringLiteral("--screen"), QStringLiteral("2560x1440")).split('x');
    BenchSupport::useOffscreenScreen(QSize(screen.value(0).toInt(), screen.value(1).toInt()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    std::fprintf(stderr, "screen %dx%d, screen stage long edge %d px, %d cores\n",
                 QGuiApplication::primaryScreen()->size().width(), QGuiApplication::primaryScreen()->size().height(),
                 PreviewImageCache::optimalPreviewSize(), QThread::idealThreadCount());

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("window/held-key/quiet", [](benchmark::State& s) { BM_HeldKey(s, false); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("window/held-key/loaded", [](benchmark::State& s) { BM_HeldKey(s, true); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    // The scale the app decodes the screen stage at: the coarsest covering its long edge.
    const int edge = PreviewImageCache::optimalPreviewSize();
    const QString scale = QString::number(std::max(1, (edge * 8 + 5999) / 6000)) + QStringLiteral("/8");
    RegisterBenchmark("peer/djpeg-screen/quiet", [scale](benchmark::State& s) {
        BM_Djpeg(s, {QStringLiteral("-scale"), scale}, false, 30);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("peer/djpeg-screen/loaded", [scale](benchmark::State& s) {
        BM_Djpeg(s, {QStringLiteral("-scale"), scale}, true, 30);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("window/zoom-100/at-once", [](benchmark::State& s) { BM_ZoomTo100(s, ZoomWhen::atOnce); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("window/zoom-100/at-once-restart-markers", [](benchmark::State& s) {
        BM_ZoomTo100(s, ZoomWhen::atOnce, restartFolder());
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("window/zoom-100/after-1s", [](benchmark::State& s) { BM_ZoomTo100(s, ZoomWhen::afterASecond); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("window/zoom-100/cold", [](benchmark::State& s) { BM_ZoomTo100(s, ZoomWhen::cold); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("window/zoom-100/at-once-loaded", [](benchmark::State& s) { BM_ZoomTo100(s, ZoomWhen::atOnceLoaded); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("peer/djpeg-full", [](benchmark::State& s) { BM_Djpeg(s, {}, false, 10); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("window/start-up", BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    RegisterBenchmark("window/first-screen/24mp-200", [](benchmark::State& s) { BM_FirstScreen(s, cameraFolder()); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("window/first-screen/24mp-noexif-200", [](benchmark::State& s) {
        BM_FirstScreen(s, g_fixtures + QStringLiteral("/thumbnails/noexif"));
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    RegisterBenchmark("window/first-screen/small-10000", [](benchmark::State& s) {
        BM_FirstScreen(s, g_fixtures + QStringLiteral("/small10k"));
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
