// Whole smart-cull runs (descriptors and quality, time groups, clusters, A-cuts, marks) over a shoot
// of camera-like 24-megapixel JPEGs, beside libvips decoding the same files to 480 pixels in the
// same run:
//   - genre "일반" (no face checks) and "웨딩" (the closed-eye check on every frame), on the app's
//     own service and worker pool, with the longest pause of the main thread while it runs;
//   - `vipsthumbnail --size 480` over the same files, one process per core.
//
//   bench_smart_cull --make-fixtures DIR --count N     writes DIR/smart_cull (bursts of 2-12 frames)
//   bench_smart_cull [--fixtures DIR] [benchmark flags]
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "platform/ImageIO.h"
#include "platform/UserDefaults.h"
#include "smart-cull/SmartCullService.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>

#include <memory>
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
    QRandomGenerator rng(seed);
    for (int y = 0; y < base.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(base.scanLine(y));
        for (int x = 0; x < base.width(); ++x) {
            const int n = int(rng.bounded(17)) - 8;
            row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                          std::clamp(qBlue(row[x]) + n, 0, 255));
        }
    }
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

void resetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double peakRssMB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
    double cpu = 0, stall = 0;
    int clusters = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        QEventLoop loop;
        QObject::connect(&service, &SmartCullService::runFinished, &loop, &QEventLoop::quit);
        // The main thread's longest pause between two 5 ms ticks while the run goes on.
        QElapsedTimer tick;
        tick.start();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            stall = std::max(stall, double(tick.restart()) - 5.0);
        });
        timer.start(5);
        service.runSmartCull(store.photos(), store);
        loop.exec();
        timer.stop();
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    for (const PhotoGroup& g : service.groups()) clusters += int(g.clusters.size());
    state.counters["CPU_s"] = cpu / double(state.iterations());
    state.counters["photos/s"] = benchmark::Counter(double(list.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = peakRssMB();
    state.counters["mainStall_ms"] = stall;
    state.counters["groups"] = double(service.groups().size());
    state.counters["clusters"] = clusters;
}

void BM_Vips(benchmark::State& state) {
    QStringList paths;
    for (const PhotoItem& p : photos()) paths << p.jpgURL;
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (paths.isEmpty() || vips.isEmpty()) {
        state.SkipWithError(paths.isEmpty() ? "no fixtures" : "no vipsthumbnail");
        return;
    }
    const QString out = g_out + "/vips";
    const int jobs = QThread::idealThreadCount();
    bool ok = true;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        state.ResumeTiming();
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int j = 0; j < jobs; ++j) {
            QStringList args{"--size", "480", "-o", out + "/%s.jpg"};
            for (int i = j; i < paths.size(); i += jobs) args << paths[i];
            auto p = std::make_unique<QProcess>();
            p->start(vips, args);
            procs.push_back(std::move(p));
        }
        for (auto& p : procs) {
            p->waitForFinished(-1);
            ok &= p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        }
        cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    if (!ok) state.SkipWithError("vipsthumbnail failed");
    state.counters["CPU_s"] = cpu / double(state.iterations());
    state.counters["photos/s"] = benchmark::Counter(double(paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!args.makeFixtures.isEmpty()) return makeFixtures(args.makeFixtures, args.count.value_or(2000));
    const QString fixtures = args.fixtures;
    g_fixtures = fixtures + "/smart_cull";
    g_out = fixtures + "/smart_cull-out";

    // Every run reads the files from the page cache, the first one too.
    for (const PhotoItem& p : photos()) {
        QFile f(p.jpgURL);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("smart_cull/run/일반", [](benchmark::State& s) { BM_Run(s, CullGenre::general); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("smart_cull/run/웨딩", [](benchmark::State& s) { BM_Run(s, CullGenre::wedding); })
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("vipsthumbnail/480", BM_Vips)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

    int n = args.restCount();
    benchmark::Initialize(&n, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(g_out).removeRecursively();
    return 0;
}
