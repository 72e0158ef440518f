#include "BenchSupport.h"
#include "support/ChildProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace BenchSupport {

namespace {
double statusMB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray key(field);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
}  // namespace

Args parseArgs(int argc, char** argv, const QStringList& extraWithValue) {
    Args a;
    a.fixtures = qEnvironmentVariable("KORVANEL_BENCH_FIXTURES");
    a.rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == QLatin1String("--fixtures") && hasValue) a.fixtures = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--make-fixtures") && hasValue)
            a.makeFixtures = QDir(QString::fromLocal8Bit(argv[++i])).absolutePath();
        else if (arg == QLatin1String("--count") && hasValue) a.count = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (extraWithValue.contains(arg) && hasValue) a.extra.insert(arg, QString::fromLocal8Bit(argv[++i]));
        else a.rest.push_back(argv[i]);
    }
    if (a.fixtures.isEmpty())
        a.fixtures = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/../bench-fixtures");
    a.fixtures = QDir::cleanPath(QDir(a.fixtures).absolutePath());
    return a;
}

void resetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double peakRssMB() { return statusMB("VmHWM:"); }

double currentRssMB() { return statusMB("VmRSS:"); }

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

QStringList filesOf(const QString& folder) {
    QStringList out;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) out << fi.absoluteFilePath();
    return out;
}

bool runPeer(const QString& program, const QStringList& lead, const QStringList& files, int jobs, bool discardOutput) {
    if (jobs <= 0) jobs = QThread::idealThreadCount();
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int j = 0; j < jobs; ++j) {
        QStringList args = lead;
        for (int i = j; i < files.size(); i += jobs) args << files[i];
        if (args.size() == lead.size()) continue;  // fewer files than jobs
        auto p = std::make_unique<QProcess>();
        if (discardOutput) p->setStandardOutputFile(QProcess::nullDevice());
        p->setProcessChannelMode(discardOutput ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        ChildProcesses::endWithUs(*p);
        p->start(program, args);
        procs.push_back(std::move(p));
    }
    bool ok = true;
    for (auto& p : procs) {
        p->waitForFinished(-1);
        ok = ok && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }
    return ok;
}

void timeVipsThumbnails(benchmark::State& state, const QStringList& files, const VipsThumbnails& how) {
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty()) {
        state.SkipWithError("vipsthumbnail not installed");
        return;
    }
    const QStringList lead{QStringLiteral("--size"), QString::number(how.size), QStringLiteral("-o"),
                           how.outDir + QLatin1Char('/') + how.name};
    bool ok = true;
    bool dropped = true;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(how.outDir).removeRecursively();
        QDir().mkpath(how.outDir);
        if (how.dropPageCache) dropped = dropPageCache() && dropped;
        state.ResumeTiming();
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        if (how.processPerFile)
            for (const QString& file : files) ok = runPeer(vips, lead, {file}, 1) && ok;
        else
            ok = runPeer(vips, lead, files, how.jobs) && ok;
        cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    state.counters["CPU_s"] = cpu / double(state.iterations());
    if (how.dropPageCache) state.counters["page_cache_dropped"] = dropped ? 1 : 0;
    if (!ok) state.SkipWithError("vipsthumbnail failed");
}

void useHome(const QString& folder) {
    for (const char* var : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const QString d = QDir::cleanPath(folder + QLatin1Char('/') + QString::fromLatin1(var).toLower());
        QDir().mkpath(d);
        qputenv(var, QFile::encodeName(d));
    }
}

void useOffscreenScreen(QSize size) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QStringLiteral(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": %1, "height": %2,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                .arg(size.width())
                .arg(size.height())
                .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", QFile::encodeName(QStringLiteral("offscreen:configfile=") + config));
}

bool dropPageCache() {
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write("3\n") == 2;
}

std::optional<QList<double>> runFreshProcessValues(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANEL_BENCH_STARTED_NS"), QString::number(monotonicNs()));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    // The numbers of the last line.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    QList<double> values;
    for (const QByteArray& word : lines.last().simplified().split(' ')) {
        bool ok = false;
        const double v = word.toDouble(&ok);
        if (ok) values << v;
    }
    if (values.isEmpty()) return std::nullopt;
    return values;
}

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double secondsSinceLaunch(const QElapsedTimer& fallback) {
    bool ok = false;
    const qint64 started = qEnvironmentVariable("KORVANEL_BENCH_STARTED_NS").toLongLong(&ok);
    return ok && started > 0 ? double(monotonicNs() - started) / 1e9 : double(fallback.nsecsElapsed()) / 1e9;
}

std::optional<double> runFreshProcess(const QStringList& args) {
    const auto values = runFreshProcessValues(args);
    return values ? std::optional<double>(values->last()) : std::nullopt;
}

int runBenchmarks(Args& args) {
    int n = args.restCount();
    benchmark::Initialize(&n, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace BenchSupport
