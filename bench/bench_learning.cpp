// The selection-learning tools at their scale:
//   - ledger/record: one record() call on the calling thread (what a mark costs the main thread),
//     with its 99th percentile, in a tight run, spaced 2 ms apart (the ledger's writer idle and
//     watching, as between a photographer's marks) and after a pause (the writer asleep: the
//     first mark after a quiet spell wakes it);
//   - ledger/queryPolarity and ledger/stats over a ledger of 500,000 rows, beside the sqlite3
//     command-line shell running the same query on the same file (the ledger's summary table);
//   - burst/pickBest: the best-shot scoring of camera-like 6000 x 4000 JPEGs with a face, under the
//     "웨딩/이벤트" criteria, as the sheet runs it (one burst), per shot; beside vipsthumbnail
//     decoding the same files to 1200 px, as many processes at once as the picker works on shots.
//
//   bench_learning [--fixtures DIR] [--make-fixtures DIR --count N] [benchmark flags]
#include "learning/BurstPickerDialog.h"
#include "learning/BurstPickerService.h"
#include "learning/SelectionEventStore.h"
#include "platform/ImageIO.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString g_fixtures;  // <fixtures>/learning
std::unique_ptr<QTemporaryDir> g_ledgerDir;
constexpr int kRows = 500'000;
constexpr int kPickerShotsAtOnce = 2;

QString ledgerPath() { return g_ledgerDir->filePath("selection_events.sqlite3"); }

// 500,000 rows over 50,000 photos in 100 folders, every kind, through plain inserts.
void fillLedger() {
    { SelectionEventStore create(ledgerPath()); }
    sqlite3* db = nullptr;
    sqlite3_open(ledgerPath().toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events (photo_uuid, photo_path, folder_path, kind, payload, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?)", -1, &s, nullptr);
    const char* kinds[] = {"rated", "colorLabel", "spacePick", "aiPick", "aiReject"};
    const char* payloads[] = {"5", "초록", "true", nullptr, nullptr};
    QRandomGenerator rng(7);
    for (int i = 0; i < kRows; ++i) {
        const int photo = int(rng.bounded(50'000)), k = int(rng.bounded(5));
        const QByteArray folder = QStringLiteral("/shoots/f%1").arg(photo % 100).toUtf8();
        const QByteArray path = folder + QStringLiteral("/IMG_%1.JPG").arg(photo).toUtf8();
        sqlite3_bind_text(s, 1, "00000000-0000-0000-0000-000000000000", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, path.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, folder.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, kinds[k], -1, SQLITE_STATIC);
        if (payloads[k]) sqlite3_bind_text(s, 5, payloads[k], -1, SQLITE_STATIC);
        else sqlite3_bind_null(s, 5);
        sqlite3_bind_double(s, 6, 1.7e9 + i);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_Record(benchmark::State& state) {
    SelectionEventStore store(g_ledgerDir->filePath("record.sqlite3"));
    std::vector<double> micros;
    micros.reserve(size_t(state.max_iterations));
    // The caller's values, built before the call as the rating operations build them.
    const QString uuid = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"), path = QStringLiteral("/shoots/x/IMG_1.JPG"),
                  folder = QStringLiteral("/shoots/x");
    const std::optional<QString> payload = QStringLiteral("5");
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        store.record(uuid, path, folder, std::nullopt, SelectionEventKind::rated, payload, std::nullopt, now);
        micros.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    store.flush();
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// One mark at a time, the ledger's writer idle in between (a photographer's pace). With
// `asleep` the writer stops watching 1 ms after a write, so every mark finds it asleep.
void recordSpaced(benchmark::State& state, bool asleep) {
    SelectionEventStore::Pace pace;
    if (asleep) pace = {std::chrono::milliseconds(1), 1};
    SelectionEventStore store(g_ledgerDir->filePath(asleep ? "asleep.sqlite3" : "spaced.sqlite3"), pace);
    std::vector<double> micros;
    micros.reserve(size_t(state.max_iterations));
    const QString uuid = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"), path = QStringLiteral("/shoots/x/IMG_1.JPG"),
                  folder = QStringLiteral("/shoots/x");
    const std::optional<QString> payload = QStringLiteral("5");
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(asleep ? 5 : 2);
        const QDateTime now = QDateTime::currentDateTime();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        store.record(uuid, path, folder, std::nullopt, SelectionEventKind::rated, payload, std::nullopt, now);
        micros.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    store.flush();
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_RecordSpaced(benchmark::State& state) { recordSpaced(state, false); }
void BM_RecordAfterPause(benchmark::State& state) { recordSpaced(state, true); }

void BM_Query(benchmark::State& state) {
    SelectionEventStore store(ledgerPath());
    for (auto _ : state) benchmark::DoNotOptimize(store.queryPolarity(true, 10'000));
}

void BM_Stats(benchmark::State& state) {
    SelectionEventStore store(ledgerPath());
    for (auto _ : state) benchmark::DoNotOptimize(store.stats());
}

void BM_SqliteShell(benchmark::State& state) {
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        state.SkipWithError("no sqlite3 shell");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        // The query the ledger itself runs for queryPolarity(…, 10000), on its summary table.
        p.start(shell, {ledgerPath(), "SELECT photo_path, kind, payload FROM event_paths ORDER BY last_time DESC LIMIT 30000;"});
        p.waitForFinished(-1);
        benchmark::DoNotOptimize(p.readAllStandardOutput().size());
    }
}

QStringList shots() {
    QStringList out;
    for (const QFileInfo& fi : QDir(g_fixtures).entryInfoList({"*.JPG"}, QDir::Files, QDir::Name)) out << fi.absoluteFilePath();
    return out;
}

// The sheet's path: one run over the shots as one burst, the next shot decoded while this one is
// analysed.
void BM_PickBest(benchmark::State& state) {
    const QStringList paths = shots();
    if (paths.isEmpty()) {
        state.SkipWithError("no fixtures: bench_learning --make-fixtures <dir>/learning");
        return;
    }
    QList<PhotoItem> group;
    for (const QString& p : paths) group.append(PhotoItem{.jpgURL = p});
    const BurstPickerCriteria criteria = BurstPickerDialog::preset(QStringLiteral("웨딩/이벤트"));
    for (auto _ : state) {
        QEventLoop loop;
        BurstPickerService::shared().pickBest({group}, criteria, [](int, int) {}, [&loop](QList<BurstPickResult> r) {
            benchmark::DoNotOptimize(r.size());
            loop.quit();
        });
        loop.exec();
    }
    state.counters["ms/shot"] = benchmark::Counter(double(paths.size()) / 1000.0,
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Vips(benchmark::State& state) {
    const QStringList paths = shots();
    if (paths.isEmpty()) {
        state.SkipWithError("no fixtures");
        return;
    }
    QTemporaryDir out;
    // Two processes at once, as the picker works on two shots at once (it decodes the next while it
    // scores one).
    BenchSupport::timeVipsThumbnails(state, paths, {.size = 1200, .outDir = out.path(), .jobs = kPickerShotsAtOnce});
    state.counters["ms/shot"] = benchmark::Counter(double(paths.size()) / 1000.0,
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Camera-like shots: a portrait filling two thirds of the height on sensor-like noise, ~8 MB.
void makeFixtures(const QString& dir, int count) {
    QDir().mkpath(dir);
    const QImage portrait(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    QRandomGenerator rng(11);
    for (int i = 0; i < count; ++i) {
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int v = 90 + int(rng.bounded(60));
                line[x] = qRgb(v, v + 5, v + 10);
            }
        }
        if (!portrait.isNull()) {
            QPainter p(&image);
            p.drawImage(QRect(1500 + (i % 5) * 40, 600, 2700, 2700), portrait);
        }
        ImageIO::writeJpeg(image, dir + QStringLiteral("/IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0')), 92);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    if (!args.makeFixtures.isEmpty()) {
        makeFixtures(args.makeFixtures + "/learning", args.count.value_or(200));
        return 0;
    }
    g_fixtures = args.fixtures + "/learning";
    g_ledgerDir = std::make_unique<QTemporaryDir>();
    fillLedger();

    using benchmark::RegisterBenchmark;
    RegisterBenchmark("ledger/record", BM_Record)->Iterations(20000)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("ledger/record/spaced", BM_RecordSpaced)->Iterations(2000)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("ledger/record/after-pause", BM_RecordAfterPause)->Iterations(1000)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("ledger/queryPolarity/10000", BM_Query)->Unit(benchmark::kMillisecond)->Iterations(5);
    RegisterBenchmark("ledger/stats", BM_Stats)->Unit(benchmark::kMillisecond)->Iterations(5);
    RegisterBenchmark("sqlite3-shell/event_paths", BM_SqliteShell)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    RegisterBenchmark("burst/pickBest/wedding", BM_PickBest)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    RegisterBenchmark("vipsthumbnail/1200", BM_Vips)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    const int rc = BenchSupport::runBenchmarks(args);
    g_ledgerDir.reset();
    return rc;
}
