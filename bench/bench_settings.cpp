// Size of the settings after a photographer's year: marks of 10,000 photos saved by the marks
// saver (10 folders of 1,000) and develop records of 1,000 photos, and what writing and loading
// them costs. The settings file is rewritten after every change of a setting and every save of
// marks; the records beside it only when their own value changes. Argument 0: everything in the
// one settings file (the layout before records); 1: the application's layout.
#include "adjustments/DevelopStore.h"
#include "platform/UserDefaults.h"
#include "selection/RatingsSaver.h"
#include "store/PhotoStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

void ensureApp() {
    static int argc = 1;
    static char name[] = "bench_settings";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

constexpr int kFolders = 10;
constexpr int kPerFolder = 1000;
constexpr int kDeveloped = 1000;

// The settings file of that year, and how many bytes of it are marks and develop records.
struct Year {
    QTemporaryDir dir;
    QString file;
    qint64 bytes = 0;       // the settings file
    qint64 marksBytes = 0;  // records of marks
    qint64 recordBytes = 0; // all records

    explicit Year(bool separate) {
        ensureApp();
        file = dir.filePath(QStringLiteral("defaults.json"));
        auto defaults = std::make_unique<UserDefaults>(file);
        if (separate) defaults->separateGrowingValues();
        StoreServices services;
        services.defaults = defaults.get();
        services.performanceTier = [] { return 1; };
        PhotoStore store(services);
        {
            RatingsSaver saver(store);
            for (int f = 0; f < kFolders; ++f) {
                const QString folder = dir.filePath(QStringLiteral("2024-%1-shoot").arg(f + 1, 2, 10, QLatin1Char('0')));
                QDir().mkpath(folder);
                QList<PhotoItem> list;
                for (int i = 0; i < kPerFolder; ++i) {
                    PhotoItem p;
                    p.jpgURL = folder + QStringLiteral("/IMG_%1.JPG").arg(f * kPerFolder + i, 5, 10, QLatin1Char('0'));
                    p.rating = 1 + i % 5;
                    if (i % 3 == 0) p.colorLabel = ColorLabel::green;
                    if (i % 5 == 0) p.isSpacePicked = true;
                    list.append(p);
                }
                store.folderURL = folder;
                store.photos = list;
                saver.performSaveRatings();
                saver.waitForIdle();
            }
        }
        defaults->synchronize();
        marksBytes = separate ? recordsSize(defaults->recordsFolder()) : QFileInfo(file).size();
        {
            DevelopStore develop(*defaults);
            for (int i = 0; i < kDeveloped; ++i) {
                DevelopSettings d;
                d.temperature = 12;
                d.exposure = 0.35;
                d.contrast = 10;
                d.toneShadows = 20;
                d.curvePoints = {{0, 0}, {0.25, 0.22}, {0.5, 0.52}, {0.75, 0.8}, {1, 1}};
                d.cropRect = QRectF(0.05, 0.05, 0.9, 0.9);
                d.cropRotation = 1.5;
                develop.set(d, dir.filePath(QStringLiteral("2024-01-shoot/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'))));
            }
            develop.flushNow();
        }
        defaults->synchronize();
        bytes = QFileInfo(file).size();
        recordBytes = separate ? recordsSize(defaults->recordsFolder()) : bytes;
        if (!separate) bytes = QFileInfo(file).size() - recordBytes;  // what is left once the records go
    }

    static qint64 recordsSize(const QString& folder) {
        qint64 total = 0;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) total += f.size();
        return total;
    }
};

Year& year(bool separate) {
    static Year inOneFile(false);
    static Year apart(true);
    return separate ? apart : inOneFile;
}

void BM_SettingsFileWrite(benchmark::State& state) {
    const bool separate = state.range(0) != 0;
    Year& y = year(separate);
    UserDefaults defaults(y.file);
    if (separate) defaults.separateGrowingValues();
    int n = 0;
    for (auto _ : state) {
        defaults.setInteger(QStringLiteral("benchCounter"), ++n);  // one changed setting
        benchmark::DoNotOptimize(defaults.synchronize());
    }
    state.counters["rewritten_KB"] = double(separate ? y.bytes : QFileInfo(y.file).size()) / 1e3;
    state.counters["marks_MB"] = double(y.marksBytes) / 1e6;
    state.counters["develop_MB"] = double(y.recordBytes - y.marksBytes) / 1e6;
}

void BM_SettingsFileLoad(benchmark::State& state) {
    Year& y = year(state.range(0) != 0);
    for (auto _ : state) {
        UserDefaults defaults(y.file);
        benchmark::DoNotOptimize(defaults.contains(QStringLiteral("folderRatings")));
    }
    state.counters["all_MB"] = double(y.bytes + y.recordBytes) / 1e6;
    state.counters["files"] = double(QDir(QFileInfo(y.file).path()).entryList(QDir::Files).size() +
                                     QDir(y.file.chopped(5) + QStringLiteral(".d")).entryList(QDir::Files).size());
}

}  // namespace

BENCHMARK(BM_SettingsFileWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsFileLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
