// Memory-card backup throughput: 2 GB of 25 MB files copied from a "card" on one file system to a
// folder on the disk by the backup service (scan, copy, flush, 128-bit content check of every copy
// read back from the disk), beside `cp -r` and `cp -r` followed by `sync`, in the same run, each
// from a cold page cache when the machine allows dropping it.
//
//   bench_card_backup [--fixtures DIR] [--card DIR] [--keep] [benchmark flags]
//   (CARD_BACKUP_BENCH_ROUNDS=n, default 2)
// The copies go under DIR/../bench-out/card-backup. The card is --card, else /dev/shm when that is
// another file system with room for it (a card and a disk are never one file system), else beside
// the copies (and the summary says so). Everything is removed at the end (unless --keep).
#include "card-backup/MemoryCardBackupService.h"
#include "fileops/FileConflictResolver.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <map>

namespace {

constexpr int kFiles = 80;
constexpr qint64 kFileSize = 25ll << 20;

QString g_root;
QString g_cardRoot;
bool g_coldCache = false;
std::map<std::string, double> g_rates;

QString card() { return g_cardRoot + QStringLiteral("/EOS_DIGITAL"); }

// A folder for the card on another file system than `disk`, with room for the files.
QString cardRootFor(const QString& disk, const QString& given) {
    if (!given.isEmpty()) return given;
    const QString shm = QStringLiteral("/dev/shm");
    const QStorageInfo info(shm);
    if (QFileInfo(shm).isDir() && !FileConflictResolver::Files::sameFileSystem(shm, disk) && info.bytesAvailable() > 2 * kFiles * kFileSize)
        return shm + QStringLiteral("/korvanel-bench-card");
    return disk;
}
QString source() { return card() + QStringLiteral("/DCIM/100CANON"); }

bool makeFixtures() {
    QDir().mkpath(source());
    std::vector<quint64> block(size_t(kFileSize / 8));
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (int i = 1; i <= kFiles; ++i) {
        const QString path = source() + QStringLiteral("/IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0'));
        if (QFileInfo(path).size() == kFileSize) continue;
        for (quint64& v : block) {  // incompressible, different in every file
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(block.data()), kFileSize) != kFileSize)
            return false;
    }
    return true;
}

QString freshDestination(const QString& name) {
    // One copy on disk at a time: 2 GB each.
    for (const QString& old : QDir(g_root).entryList({QStringLiteral("out-*")}, QDir::Dirs))
        QDir(g_root + QLatin1Char('/') + old).removeRecursively();
    const QString dir = g_root + QStringLiteral("/out-") + name;
    QDir().mkpath(dir);
    return dir;
}

void settle() {
    g_coldCache = BenchSupport::dropPageCache();
}

void report(benchmark::State& state, const std::string& key, double seconds) {
    const double mbps = double(kFiles) * double(kFileSize) / 1048576.0 / (seconds / double(state.iterations()));
    g_rates[key] = mbps;
    state.counters["MB/s"] = mbps;
    state.SetBytesProcessed(state.iterations() * kFiles * kFileSize);
}

void BM_Backup(benchmark::State& state) {
    VolumeMonitor volumes({.bus = QDBusConnection(QStringLiteral("none")), .roots = [] { return QStringList(); }, .pollIntervalMs = 600000});
    MemoryCardBackupService service(&volumes);
    double total = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        const QString dest = freshDestination(QStringLiteral("ours"));
        service.finishBackup();
        settle();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        service.startBackup(card(), dest);
        ok = QTest::qWaitFor([&] { return service.showBackupResult() && !service.isBackingUp(); }, 600000) && ok;
        total += t.nsecsElapsed() / 1e9;
        const std::optional<BackupResult> r = service.backupResult();
        ok = ok && r && r->success == kFiles && r->failed.isEmpty() && r->skipped == 0;
    }
    if (!ok) state.SkipWithError("backup failed");
    report(state, "ours", total);
}

void BM_Cp(benchmark::State& state, bool sync) {
    double total = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        const QString dest = freshDestination(QStringLiteral("cp"));
        settle();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        ok = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), source(), dest}) == 0 && ok;
        if (sync) ok = QProcess::execute(QStringLiteral("sync"), {}) == 0 && ok;
        total += t.nsecsElapsed() / 1e9;
    }
    if (!ok) state.SkipWithError("cp failed");
    report(state, sync ? "cp+sync" : "cp", total);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString fixtures = qEnvironmentVariable("KORVANEL_BENCH_FIXTURES");
    bool keep = false;
    QString cardArg;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--fixtures") && i + 1 < argc) fixtures = QString::fromLocal8Bit(argv[++i]);
        else if (a == QLatin1String("--keep")) keep = true;
        else if (a == QLatin1String("--card") && i + 1 < argc) cardArg = QString::fromLocal8Bit(argv[++i]);
        else rest.push_back(argv[i]);
    }
    if (fixtures.isEmpty()) fixtures = QDir::currentPath() + QStringLiteral("/bench-fixtures");
    g_root = QDir::cleanPath(fixtures + QStringLiteral("/../bench-out/card-backup"));
    QDir().mkpath(g_root);
    g_cardRoot = cardRootFor(g_root, cardArg);
    if (!makeFixtures()) {
        std::cerr << "bench_card_backup: cannot write fixtures under " << g_root.toStdString() << "\n";
        return 1;
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    // Alternating runs, so a change of the machine's load hits both sides alike.
    const int rounds = qEnvironmentVariableIntValue("CARD_BACKUP_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("CARD_BACKUP_BENCH_ROUNDS") : 2;
    for (int round = 0; round < rounds; ++round) {
        benchmark::RegisterBenchmark(("backup/2GB#" + std::to_string(round)).c_str(), BM_Backup)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("cp -r/2GB#" + std::to_string(round)).c_str(), [](benchmark::State& s) { BM_Cp(s, false); })
            ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("cp -r+sync/2GB#" + std::to_string(round)).c_str(), [](benchmark::State& s) { BM_Cp(s, true); })
            ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    std::map<std::string, std::vector<double>> all;
    struct Collect : benchmark::ConsoleReporter {
        std::map<std::string, std::vector<double>>* out;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                const auto it = r.counters.find("MB/s");
                if (it == r.counters.end() || r.error_occurred) continue;
                std::string name = r.benchmark_name();
                name = name.substr(0, name.find('/'));
                (*out)[name].push_back(it->second.value);
            }
        }
    } reporter;
    reporter.out = &all;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto best = [&](const std::string& k) {
        double b = 0;
        for (double v : all[k]) b = std::max(b, v);
        return b;
    };
    const double ours = best("backup"), cp = best("cp -r"), cpSync = best("cp -r+sync");
    const bool twoFileSystems = !FileConflictResolver::Files::sameFileSystem(card(), g_root);
    std::printf("\ncard backup, 2 GB of 25 MB files, card %s, %s (best of %d rounds, %s page cache, load %s):\n",
                qPrintable(g_cardRoot), twoFileSystems ? "another file system than the copies" : "same file system as the copies",
                rounds, g_coldCache ? "cold" : "warm (could not drop)", BenchSupport::loadAverage().constData());
    std::printf("  backup (hash-verified)  %8.1f MB/s\n  cp -r                   %8.1f MB/s   ratio %.2f\n"
                "  cp -r + sync            %8.1f MB/s   ratio %.2f\n",
                ours, cp, cp > 0 ? ours / cp : 0.0, cpSync, cpSync > 0 ? ours / cpSync : 0.0);
    // Rounds side by side: the machine's load moves between rounds more than within one.
    for (size_t i = 0; i < all["backup"].size() && i < all["cp -r"].size() && i < all["cp -r+sync"].size(); ++i)
        std::printf("  round %zu: backup %.1f, cp -r %.1f (ratio %.2f), cp -r + sync %.1f (ratio %.2f) MB/s\n", i,
                    all["backup"][i], all["cp -r"][i], all["backup"][i] / all["cp -r"][i], all["cp -r+sync"][i],
                    all["backup"][i] / all["cp -r+sync"][i]);
    if (!keep) {
        QDir(g_root).removeRecursively();
        QDir(card()).removeRecursively();
    }
    return 0;
}
