// Size of the settings after a photographer's year: marks of 10,000 photos saved by the marks
// saver (10 folders of 1,000) and develop records of 1,000 photos, and what writing and loading
// them costs. The settings file is rewritten after every change of a setting and every save of
// marks; the records beside it only when their own value changes. Argument 0: everything in the
// one settings file (the layout before records); 1: the application's layout.
#include "adjustments/DevelopStore.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "selection/RatingsSaver.h"
#include "selection/StoredMarks.h"
#include "store/PhotoStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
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


// One save of marks while many folders are remembered: 500 folders of 200 marked photos each in
// the settings, the first folder open with one rating changed per save. A save writes the open
// folder's records, the settings file and its selection file; the other folders' records stay.
void BM_MarksSaveOneFolderChanged(benchmark::State& state) {
    constexpr int kRemembered = 500;
    constexpr int kMarked = 200;
    ensureApp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    auto defaults = std::make_unique<UserDefaults>(file);
    defaults->separateGrowingValues();
    const auto folderPath = [&](int f) { return dir.filePath(QStringLiteral("shoot-%1").arg(f, 3, 10, QLatin1Char('0'))); };
    const auto photoName = [](int i) { return QStringLiteral("IMG_%1").arg(i, 5, 10, QLatin1Char('0')); };
    {
        QVariantMap ratings, picks, labels, savedAt;
        for (int f = 0; f < kRemembered; ++f) {
            QVariantMap r, p, l;
            for (int i = 0; i < kMarked; ++i) {
                r.insert(photoName(i), qint64(1 + i % 5));
                if (i % 5 == 0) p.insert(photoName(i), true);
                if (i % 3 == 0) l.insert(photoName(i), rawValue(ColorLabel::green));
            }
            ratings.insert(folderPath(f), r);
            picks.insert(folderPath(f), p);
            labels.insert(folderPath(f), l);
            savedAt.insert(folderPath(f), StoredMarks::timeText(QDateTime::currentDateTimeUtc()));
        }
        defaults->setDictionary(QString::fromLatin1(StoredMarks::ratingsKey), ratings);
        defaults->setDictionary(QString::fromLatin1(StoredMarks::picksKey), picks);
        defaults->setDictionary(QString::fromLatin1(StoredMarks::labelsKey), labels);
        defaults->setDictionary(QString::fromLatin1(StoredMarks::savedAtKey), savedAt);
        defaults->synchronize();
    }
    const QString open = folderPath(0);
    QDir().mkpath(open);
    StoreServices services;
    services.defaults = defaults.get();
    services.performanceTier = [] { return 1; };
    PhotoStore store(services);
    RatingsSaver saver(store);
    QList<PhotoItem> list;
    QSet<QUuid> ids;
    for (int i = 0; i < kMarked; ++i) {
        PhotoItem p;
        p.jpgURL = open + QLatin1Char('/') + photoName(i) + QStringLiteral(".JPG");
        p.rating = 1 + i % 5;
        if (i % 3 == 0) p.colorLabel = ColorLabel::green;
        if (i % 5 == 0) p.isSpacePicked = true;
        list.append(p);
        ids.insert(p.id);
    }
    store.folderURL = open;
    store.photos = list;
    saver.noteRestored(ids);
    saver.performSaveRatings();  // the first save brings the open folder's stores in line
    saver.waitForIdle();

    static std::atomic<int> recordWrites{0};
    const QString records = defaults->recordsFolder() + QLatin1Char('/');
    AtomicFile::setFaultHookForTesting([records](AtomicFile::Step step, const QString& target) {
        if (step == AtomicFile::Step::rename && target.startsWith(records)) ++recordWrites;
        return 0;
    });
    recordWrites = 0;
    // The save runs on its own thread: the process's CPU time counts it, the waits for the disk not.
    const auto processCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double cpuBefore = processCpu();
    int n = 0;
    for (auto _ : state) {
        list[0].rating = 1 + ++n % 5;
        store.photos = list;
        saver.performSaveRatings();
        saver.waitForIdle();
    }
    const double cpu = processCpu() - cpuBefore;
    AtomicFile::setFaultHookForTesting({});
    state.counters["cpu_ms_per_save"] = cpu / double(std::max<int64_t>(1, state.iterations()));
    state.counters["records_written_per_save"] = double(recordWrites.load()) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["remembered_folders"] = kRemembered;
}

}  // namespace

BENCHMARK(BM_SettingsFileWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsFileLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarksSaveOneFolderChanged)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
