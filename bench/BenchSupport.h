#pragma once

// What every benchmark program shares: memory and CPU readings, the machine's load, running a
// peer program over the same files, and cold runs in a fresh process.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <QHash>
#include <QSize>

#include <optional>
#include <vector>

namespace benchmark {
class State;
}

namespace BenchSupport {

// The options every benchmark program takes before Google Benchmark's own flags.
struct Args {
    // --fixtures DIR, else $KORVANEL_BENCH_FIXTURES, else <program folder>/../bench-fixtures;
    // absolute and clean.
    QString fixtures;
    // --make-fixtures DIR, absolute; empty when not given.
    QString makeFixtures;
    // --count N, when given.
    std::optional<int> count;
    // The program's own options with a value (the names given to parseArgs), when given.
    QHash<QString, QString> extra;
    // argv[0] and the arguments left for benchmark::Initialize.
    std::vector<char*> rest;
    int restCount() const { return int(rest.size()); }
};
// Reads the options above (and `extraWithValue`, e.g. "--cold-run") out of the command line.
Args parseArgs(int argc, char** argv, const QStringList& extraWithValue = {});
// Runs the registered benchmarks with the arguments parseArgs left; the program's exit code.
int runBenchmarks(Args& args);

// Peak resident size since the last reset, in MB (VmHWM).
void resetPeakRss();
double peakRssMB();
// Resident size now, in MB (VmRSS).
double currentRssMB();
// User plus system seconds of RUSAGE_SELF or RUSAGE_CHILDREN.
double cpuSeconds(int who);
// "1.23 4.56 7.89" from /proc/loadavg.
QByteArray loadAverage();

// Files of a folder (regular files, sorted by name), as absolute paths.
QStringList filesOf(const QString& folder);

// Runs `program lead... files...` as `jobs` processes, each taking every jobs-th file (0: one per
// core). True when every process ended normally with status 0.
bool runPeer(const QString& program, const QStringList& lead, const QStringList& files, int jobs = 0,
             bool discardOutput = false);

// The libvips peer: `vipsthumbnail --size <size> -o <outDir>/<name> files...`.
struct VipsThumbnails {
    int size = 0;
    // Emptied before every iteration (not timed).
    QString outDir;
    // The output name inside outDir, with its save options, e.g. "%s.jpg[Q=90]".
    QString name = QStringLiteral("%s.jpg");
    // Processes at once, each taking every jobs-th file (0: one per core).
    int jobs = 0;
    // One process per file, one after another, instead (jobs is not used).
    bool processPerFile = false;
    // The page cache dropped before every iteration (not timed), so the files come from the disk.
    bool dropPageCache = false;
};
// Runs the peer over `files` in every iteration of `state` and sets "CPU_s" (the processes' CPU
// seconds per iteration); the caller sets its own rate. Skips with an error when vipsthumbnail is
// not installed or a process fails.
void timeVipsThumbnails(benchmark::State& state, const QStringList& files, const VipsThumbnails& how);

// The caches, settings, data and state of the run live in folders below `folder` (made when
// missing), never in the user's own. Call before anything reads them.
void useHome(const QString& folder);

// Unless QT_QPA_PLATFORM is set: the offscreen platform with one screen of `size` at a device
// pixel ratio of 1 (the preview's screen stage follows the screen's width). Call before the
// application object is made; the configuration file lives as long as the process.
void useOffscreenScreen(QSize size);

// Writes back dirty pages and asks the kernel to drop its page cache, so the next read comes
// from the disk. False when not permitted (no root, read-only /proc/sys).
bool dropPageCache();

// Runs this program again with `args` and returns the number it prints last on its standard
// output (the child measures itself); nothing when it fails.
std::optional<double> runFreshProcess(const QStringList& args);
// The same, for a child that prints several numbers on its last line.
std::optional<QList<double>> runFreshProcessValues(const QStringList& args);

// Nanoseconds on the monotonic clock, the same in every process of the machine.
qint64 monotonicNs();
// Seconds since the parent started this process (runFreshProcess*): the launch as a user feels it,
// the loading of the program before main() included. Since `fallback` when not started so.
double secondsSinceLaunch(const QElapsedTimer& fallback);

}  // namespace BenchSupport
