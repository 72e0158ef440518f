// Whole smart-cull runs (descriptors and quality, time groups, clusters, A-cuts, marks) over a shoot
// of 2,000 camera-like 24-megapixel JPEGs read from the disk (the page cache is dropped before
// every run, where permitted), beside libvips decoding the same files to 480 pixels in the same
// run:
//   - genre "일반" (no face checks) and "웨딩" (the closed-eye check on every frame), on the app's
//     own service and worker pool, with the longest pause of the main thread while it runs;
//   - the same runs started from the smart-cull sheet of the composed application, with the
//     folder open in the main window (grid, preview, progress stack), so that the pause covers
//     what the window does while the run reports and when its marks land;
//   - `vipsthumbnail --size 480` over the same files, one process per core.
//
//   bench_smart_cull --make-fixtures DIR --count N     writes DIR/smart_cull (bursts of 2-12 frames)
//   bench_smart_cull [--fixtures DIR] [benchmark flags]
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "BenchSupport.h"
#include "BenchWindow.h"
#include "app/SheetRegistry.h"
#include "platform/ImageIO.h"
#include "platform/UserDefaults.h"
#include "smart-cull/SmartCullService.h"
#include "smart-cull/SmartCullView.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>
#include <time.h>

#include <vector>

namespace {

QString g_fixtures;  // <fixtures>/smart_cull
QString g_out;       // <fixtures>/smart_cull-out

const QSize kSize(6000, 4000);

QStringList sceneFiles() {
    const QString d = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/");
    return {d + "astronaut.png", d + "chelsea.png", d + "coffee.png", d + "rocket.jpg", d + "motorcycle_left.png",
            d + "retina.jpg"};
}

// A scene blown up a little past the frame with sensor-like grain, so that frames can be cut from
// it at small shifts and the files weigh what a camera's do.
QImage sceneBase(const QString& path, quint32 seed) {
    QImage base = QImage(path).scaled(kSize * 1.03, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
    Fixtures::addGrain(base, seed);
    return base;
}

struct Planned {
    QString path;
    int scene;
    int shift;      // tenths of a percent
    int brighten;   // overlay alpha, signed
    QDateTime time;
};

int makeFixtures(const QString& root, int count) {
    const QString dir = root + "/smart_cull";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QRandomGenerator rng(2024);
    QList<Planned> plan;
    QDateTime t(QDate(2024, 6, 1), QTime(11, 0));
    const int scenes = int(sceneFiles().size());
    while (plan.size() < count) {
        const int frames = int(rng.bounded(2, 13));
        const int scene = int(rng.bounded(scenes));
        for (int f = 0; f < frames && plan.size() < count; ++f) {
            plan.append({QDir(dir).filePath(QStringLiteral("IMG_%1.JPG").arg(plan.size() + 1, 5, 10, QLatin1Char('0'))),
                         scene, int(rng.bounded(20)), int(rng.bounded(25)) - 12, t});
            t = t.addSecs(1);
        }
        t = t.addSecs(rng.bounded(5, 40));
        if (rng.bounded(12) == 0) t = t.addSecs(15 * 60);  // a break: a new time group
    }
    std::vector<QImage> bases;
    for (int s = 0; s < scenes; ++s) bases.push_back(sceneBase(sceneFiles()[s], quint32(s + 1)));
    std::atomic<int> written{0};
    QtConcurrent::blockingMap(plan, [&](const Planned& p) {
        const QImage& base = bases[size_t(p.scene)];
        QImage frame = base.copy(base.width() * p.shift / 1000, base.height() * p.shift / 1000, kSize.width(), kSize.height());
        if (p.brighten) {
            QPainter painter(&frame);
            const int v = p.brighten > 0 ? 255 : 0;
            painter.fillRect(frame.rect(), QColor(v, v, v, std::abs(p.brighten)));
        }
        if (!ImageIO::writeJpeg(frame, p.path, 92)) return;
        Fixtures::Metadata meta;
        meta.dateTimeOriginal = p.time.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        Fixtures::writeMetadata(p.path, meta);
        ++written;
    });
    QFile times(dir + "/times.txt");
    if (times.open(QIODevice::WriteOnly))
        for (const Planned& p : plan) times.write((QFileInfo(p.path).fileName() + ' ' + p.time.toString(Qt::ISODate) + '\n').toUtf8());
    return written == count ? 0 : 1;
}

QList<PhotoItem> photos() {
    QList<PhotoItem> list;
    QFile f(g_fixtures + "/times.txt");
    if (!f.open(QIODevice::ReadOnly)) return list;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2) continue;
        PhotoItem p;
        p.jpgURL = g_fixtures + '/' + QString::fromUtf8(parts[0]);
        p.captureDate = QDateTime::fromString(QString::fromUtf8(parts[1]), Qt::ISODate);
        p.fileModDate = *p.captureDate;
        list.append(p);
    }
    return list;
}

using BenchSupport::cpuSeconds;
using BenchSupport::peakRssMB;
using BenchSupport::resetPeakRss;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The application, timing each event the main thread handles at the top level, so that a long
// pause can be traced to the object and the event that caused it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    struct Slow {
        double cpuMs = 0;
        QString what;
    };
    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing || depth > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        ++depth;
        const QString what = QStringLiteral("%1 '%2' event %3")
                                 .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName())
                                 .arg(int(event->type()));
        const double before = threadCpuMs();
        const bool r = QApplication::notify(receiver, event);
        const double spent = threadCpuMs() - before;
        --depth;
        if (spent > 15) slowest.push_back({spent, what});
        if (spent > 0.5) tick_.push_back({spent, what});
        return r;
    }
    // Called at each meter tick: keeps the events of the worst tick so far.
    void tickEnded(bool worst) {
        if (worst) worstTick_ = std::move(tick_);
        tick_.clear();
    }
    void report(const char* label) {
        std::sort(slowest.begin(), slowest.end(), [](const Slow& a, const Slow& b) { return a.cpuMs > b.cpuMs; });
        for (size_t i = 0; i < std::min<size_t>(slowest.size(), 8); ++i)
            std::fprintf(stderr, "%s slow event %.1f ms: %s\n", label, slowest[i].cpuMs, qPrintable(slowest[i].what));
        for (const Slow& e : worstTick_)
            std::fprintf(stderr, "%s worst tick event %.1f ms: %s\n", label, e.cpuMs, qPrintable(e.what));
        slowest.clear();
        worstTick_.clear();
        tick_.clear();
    }
    bool timing = false;

private:
    int depth = 0;
    std::vector<Slow> slowest;
    std::vector<Slow> tick_;
    std::vector<Slow> worstTick_;
};

TimedApplication* timedApp() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

// The main thread's longest pause between two 5 ms ticks, and how much of that pause the main
// thread itself was computing (the rest it waited for a core or a lock); and the most the main
// thread computed between two ticks, which a busy machine does not inflate.
struct StallMeter {
    QTimer timer;
    QElapsedTimer tick;
    double lastCpu = 0;
    double stall = 0;
    double stallCpu = 0;
    double blockCpu = 0;
    double blockAt = 0;  // seconds after start()
    QElapsedTimer since;
    StallMeter() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double gap = double(tick.restart()) - 5.0;
            const double cpu = threadCpuMs();
            if (gap > stall) {
                stall = gap;
                stallCpu = cpu - lastCpu;
            }
            const bool worst = cpu - lastCpu > blockCpu;
            if (worst) {
                blockCpu = cpu - lastCpu;
                blockAt = double(since.elapsed()) / 1000.0;
            }
            timedApp()->tickEnded(worst);
            lastCpu = cpu;
        });
        timer.setTimerType(Qt::PreciseTimer);
    }
    void start() {
        tick.start();
        since.start();
        lastCpu = threadCpuMs();
        timer.start(5);
    }
    void stop() { timer.stop(); }
};

void BM_Run(benchmark::State& state, CullGenre genre) {
    const QList<PhotoItem> list = photos();
    if (list.isEmpty()) {
        state.SkipWithError("no fixtures: bench_smart_cull --make-fixtures DIR --count 2000");
        return;
    }
    QTemporaryDir tmp;
    UserDefaults defaults(tmp.filePath("defaults.json"));
    StoreServices services;
    services.defaults = &defaults;
    PhotoStore store(services);
    store.photos = list;
    SmartCullService service;
    service.setGenre(genre);
    resetPeakRss();
    double cpu = 0;
    int clusters = 0;
    StallMeter meter;
    bool dropped = true;
    for (auto _ : state) {
        // Every run reads the shoot from the disk, as a freshly copied card's would be.
        state.PauseTiming();
        dropped = BenchSupport::dropPageCache() && dropped;
        state.ResumeTiming();
        const double before = cpuSeconds(RUSAGE_SELF);
        QEventLoop loop;
        QObject::connect(&service, &SmartCullService::runFinished, &loop, [&] {
            // One more tick after the result has landed.
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
        });
        meter.start();
        service.runSmartCull(store.photos(), store);
        loop.exec();
        meter.stop();
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    for (const PhotoGroup& g : service.groups()) clusters += int(g.clusters.size());
    state.counters["page_cache_dropped"] = dropped ? 1 : 0;
    state.counters["CPU_s"] = cpu / double(state.iterations());
    state.counters["photos/s"] = benchmark::Counter(double(list.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
    state.counters["mainStall_ms"] = meter.stall;
    state.counters["stallCPU_ms"] = meter.stallCpu;
    state.counters["blockCPU_ms"] = meter.blockCpu;
    state.counters["groups"] = double(service.groups().size());
    state.counters["clusters"] = clusters;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The run as the user starts it: the folder open in the composed window, the sheet's start button.
void BM_Window(benchmark::State& state, CullGenre genre) {
    const QList<PhotoItem> list = photos();
    if (list.isEmpty()) {
        state.SkipWithError("no fixtures: bench_smart_cull --make-fixtures DIR --count 2000");
        return;
    }
    BenchSupport::ComposedWindow w(QSize(1440, 900));
    MainWindow& window = w.window;
    PhotoStore& store = w.store();
    if (!w.drop(g_fixtures) ||
        !waitUntil([&] { return store.photoCount() >= list.size() && !store.isLoading(); }, 120000)) {
        state.SkipWithError("the folder did not open");
        return;
    }
    // The grid's thumbnails settle first.
    waitUntil([] { return false; }, 8000);
    SmartCullService& service = SmartCullService::shared();
    service.setGenre(genre);
    double cpu = 0;
    double startCpu = 0;
    bool dropped = true;
    StallMeter meter;
    for (auto _ : state) {
        service.clearGroups();
        store.showSmartCull = true;
        SmartCullView* view = nullptr;
        waitUntil([&] { return (view = qobject_cast<SmartCullView*>(window.sheets().currentDialog())) != nullptr; }, 5000);
        QPushButton* start = view ? view->findChild<QPushButton*>(QStringLiteral("startButton")) : nullptr;
        if (!start) {
            state.SkipWithError("no smart-cull sheet");
            return;
        }
        dropped = BenchSupport::dropPageCache() && dropped;
        const double before = cpuSeconds(RUSAGE_SELF);
        QEventLoop loop;
        const auto done = QObject::connect(&service, &SmartCullService::runFinished, &loop, [&] {
            // The result lands, the sheet and the grid redraw: a second of ticks after it.
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        });
        meter.start();
        timedApp()->timing = qEnvironmentVariableIsSet("KORVANEL_BENCH_SLOW_EVENTS");
        const double clickCpu = threadCpuMs();
        start->click();
        startCpu = std::max(startCpu, threadCpuMs() - clickCpu);
        loop.exec();
        timedApp()->timing = false;
        meter.stop();
        timedApp()->report(genre == CullGenre::wedding ? "웨딩" : "일반");
        QObject::disconnect(done);
        cpu += cpuSeconds(RUSAGE_SELF) - before;
        view->reject();
        waitUntil([&] { return window.sheets().currentDialog() == nullptr; }, 5000);
    }
    state.counters["CPU_s"] = cpu / double(state.iterations());
    state.counters["photos/s"] = benchmark::Counter(double(list.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["mainStall_ms"] = meter.stall;
    state.counters["stallCPU_ms"] = meter.stallCpu;
    state.counters["blockCPU_ms"] = meter.blockCpu;
    state.counters["blockAt_s"] = meter.blockAt;
    state.counters["startCPU_ms"] = startCpu;
    state.counters["page_cache_dropped"] = dropped ? 1 : 0;
}

void BM_Vips(benchmark::State& state) {
    QStringList paths;
    for (const PhotoItem& p : photos()) paths << p.jpgURL;
    if (paths.isEmpty()) {
        state.SkipWithError("no fixtures");
        return;
    }
    BenchSupport::timeVipsThumbnails(state, paths, {.size = 480, .outDir = g_out + "/vips", .dropPageCache = true});
    state.counters["photos/s"] = benchmark::Counter(double(paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The composed application keeps its settings, caches and profile in a throw-away home.
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "HOME"})
        qputenv(var, (home.path() + '/' + QString::fromLatin1(var)).toLocal8Bit());
    TimedApplication app(argc, argv);
    // The shoot the goal speaks of: 2,000 photos, whatever smaller count the fixture script passes.
    if (!args.makeFixtures.isEmpty()) return makeFixtures(args.makeFixtures, std::max(args.count.value_or(2000), 2000));
    const QString fixtures = args.fixtures;
    g_fixtures = fixtures + "/smart_cull";
    g_out = fixtures + "/smart_cull-out";


    using benchmark::RegisterBenchmark;
    RegisterBenchmark("smart_cull/run/일반", [](benchmark::State& s) { BM_Run(s, CullGenre::general); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("smart_cull/run/웨딩", [](benchmark::State& s) { BM_Run(s, CullGenre::wedding); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("smart_cull/window/일반", [](benchmark::State& s) { BM_Window(s, CullGenre::general); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("smart_cull/window/웨딩", [](benchmark::State& s) { BM_Window(s, CullGenre::wedding); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("vipsthumbnail/480", BM_Vips)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

    const int rc = BenchSupport::runBenchmarks(args);
    std::printf("load average: %s\n", BenchSupport::loadAverage().constData());
    QDir(g_out).removeRecursively();
    return rc;
}
