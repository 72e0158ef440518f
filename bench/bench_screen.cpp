// The culling road as the photographer meets it: the shipped binary on a private X server with a
// window manager (the key tests' XSession), keys pressed through XTest and repeated by the X
// server's own auto-repeat, and what the window shows read back from the X server (XDamage says
// when the window changed, XGetImage reads it). The files carry their number and a patch of fine
// stripes (FixtureMarks.h), so a frame tells which photo is drawn and whether from its own pixels
// or from a thumbnail standing in. Each benchmark starts the application afresh on caches of its
// own (the folder's disk thumbnails as the same binary made them in an earlier run, for they are
// the same work every time), waits until the grid holds every thumbnail and the window has
// settled, then measures.
//
//   screen/held-key/{quiet,cpu-hogs,memory-hog}
//       Right held for 5.5 s (the server repeats it after 500 ms, 30 times a second) over 200
//       24-megapixel camera JPEGs without EXIF thumbnails: the presses the server sent (read with
//       RECORD), the photos the application stepped, the photos shown at all, sharp photos a second
//       over the repeats, the share of the repeats a sharp photo was on screen, and the time from
//       the release until the photo it stopped on is sharp
//   screen/zoom-100/{quiet,cpu-hogs,memory-hog,restart-markers}
//       Right, then at the first sharp frame the zoom keys to 100 %: from the last zoom key to the
//       first frame showing the photo's own pixels at 100 % (checked against a full decode of the
//       file); the last on the same pictures cut by a restart marker at every MCU row
//   peer/djpeg-full/{quiet,cpu-hogs,memory-hog}
//       djpeg decoding the same files at full size, one process at a time
//
// "cpu-hogs": `stress-ng --cpu <cores>` beside the application; "memory-hog": `stress-ng --vm 2
// --vm-bytes <--vm-bytes> --vm-keep` (default 14G, never more than leaves 4 GB of the memory
// available when it starts; the label says what was used).
//
//   bench_screen [--app PATH] [--fixtures DIR] [--vm-bytes SIZE] [--screen WxH] [--samples FILE]
//                [--during-hold CMD] [benchmark flags]
//
// --app: the application binary to drive (another build's, for scripts/bench-compare); default the
// one built beside this program. --samples: every frame read during a held key (ms from the press,
// the number read or -1, the stripes' contrast) is added to FILE. --during-hold: a command run
// over each hold (a tracer), %p standing for the application's process id. The files are the "noexif" and "restart" sets of
// scripts/make-bench-fixtures. Needs Xvfb, openbox, xdotool, xset, xprop and stress-ng.
#include "AppProcess.h"
#include "BenchSupport.h"
#include "FixtureMarks.h"
#include "ReferenceDecode.h"
#include "XSession.h"
#include "support/ChildProcesses.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>


#include <poll.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

QString g_fixtures;
QString g_app;
QString g_screen = QStringLiteral("2560x1440");
QString g_vmBytes = QStringLiteral("14G");
QString g_samples;  // --samples FILE: every frame of the held key, appended
QString g_duringHold;  // --during-hold CMD: run over the hold, %p the application's process id
constexpr int kRepeatDelayMs = 500;
constexpr int kRepeatsPerSecond = 30;
constexpr double kHoldMs = 5500;

QString noExifFolder() { return g_fixtures + QStringLiteral("/thumbnails/noexif"); }
QString restartFolder() { return g_fixtures + QStringLiteral("/thumbnails/restart"); }

double nowMs() { return double(BenchSupport::monotonicNs()) / 1e6; }

// ---- what runs beside the application ----------------------------------------------------------

enum class Beside { nothing, cpuHogs, memoryHog };

qint64 memAvailableBytes() {
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("MemAvailable:")) return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

qint64 parseBytes(const QString& text) {
    const QString t = text.trimmed().toUpper();
    const qint64 unit = t.endsWith('G') ? (1LL << 30) : t.endsWith('M') ? (1LL << 20) : t.endsWith('K') ? 1024 : 1;
    return qint64(QStringView(t).left(unit == 1 ? t.size() : t.size() - 1).toDouble() * double(unit));
}

// Resident bytes of the processes descended from `pid` (stress-ng's workers are its grandchildren).
qint64 childrenRss(qint64 pid) {
    std::map<qint64, std::pair<qint64, qint64>> procs;  // pid -> (parent, resident bytes)
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 id = entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly)) continue;
        qint64 ppid = -1, rss = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:")) ppid = line.mid(5).trimmed().toLongLong();
            if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        procs[id] = {ppid, rss};
    }
    qint64 sum = 0;
    for (const auto& [id, p] : procs) {
        qint64 up = p.first;
        for (int depth = 0; depth < 8 && up > 1 && up != pid; ++depth) {
            const auto it = procs.find(up);
            up = it == procs.end() ? -1 : it->second.first;
        }
        if (up == pid && id != pid) sum += p.second;
    }
    return sum;
}

// stress-ng beside the application for as long as it lives.
class Load {
public:
    explicit Load(Beside beside) {
        if (beside == Beside::nothing) return;
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("stress-ng"));
        if (exe.isEmpty()) {
            error_ = "stress-ng not installed";
            return;
        }
        QStringList args;
        if (beside == Beside::cpuHogs) {
            args << QStringLiteral("--cpu") << QString::number(QThread::idealThreadCount());
            what_ = QStringLiteral("stress-ng --cpu %1").arg(QThread::idealThreadCount());
        } else {
            // Never so much that the machine's other work meets the OOM killer.
            const qint64 wanted = parseBytes(g_vmBytes);
            const qint64 room = memAvailableBytes() - (4LL << 30);
            bytes_ = std::min(wanted, room);
            if (bytes_ < (1LL << 30)) {
                error_ = "too little memory available for the memory hog";
                return;
            }
            const QString size = QString::number(bytes_ >> 20) + QLatin1Char('M');
            args << QStringLiteral("--vm") << QStringLiteral("2") << QStringLiteral("--vm-bytes") << size
                 << QStringLiteral("--vm-keep");
            what_ = QStringLiteral("stress-ng --vm 2 --vm-bytes %1 --vm-keep").arg(size);
        }
        args << QStringLiteral("--quiet");
        proc_.setStandardOutputFile(QProcess::nullDevice());
        proc_.setStandardErrorFile(QProcess::nullDevice());
        ChildProcesses::endWithUs(proc_);
        proc_.start(exe, args);
        if (!proc_.waitForStarted(10000)) {
            error_ = "stress-ng did not start";
            return;
        }
        if (beside == Beside::memoryHog) {
            // The hog holds its memory before the measure starts.
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 120000 && childrenRss(proc_.processId()) < bytes_ * 9 / 10) QThread::msleep(200);
            std::fprintf(stderr, "memory hog: %.1f GB resident after %.1f s\n", double(childrenRss(proc_.processId())) / (1 << 30),
                         t.elapsed() / 1000.0);
        } else {
            QThread::msleep(500);
        }
    }
    ~Load() {
        if (proc_.state() == QProcess::NotRunning) return;
        proc_.terminate();  // stress-ng ends its workers on SIGTERM
        if (!proc_.waitForFinished(10000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    const char* error() const { return error_; }
    QString what() const { return what_; }

private:
    QProcess proc_;
    QString what_ = QStringLiteral("nothing beside");
    qint64 bytes_ = 0;
    const char* error_ = nullptr;
};

// ---- the X server's side -----------------------------------------------------------------------

// A client of the session's X server: XTest keys, the key presses the server delivers (RECORD),
// changes of a window (DAMAGE) and pictures of the screen.
class XClient {
public:
    explicit XClient(const QString& display) {
        const QByteArray name = display.toLatin1();
        dpy_ = XOpenDisplay(name.constData());
        data_ = XOpenDisplay(name.constData());
        if (!dpy_ || !data_) return;
        int major = 0, minor = 0, event = 0, error = 0;
        if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) return;
        if (!XDamageQueryExtension(dpy_, &damageEvent_, &error)) return;
        if (!XRecordQueryVersion(dpy_, &major, &minor)) return;
        XRecordRange* range = XRecordAllocRange();
        range->device_events.first = KeyPress;
        range->device_events.last = KeyPress;
        XRecordClientSpec clients = XRecordAllClients;
        record_ = XRecordCreateContext(dpy_, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(dpy_, False);
        if (!record_ || !XRecordEnableContextAsync(data_, record_, &XClient::recorded, reinterpret_cast<XPointer>(this)))
            return;
        ok_ = true;
    }
    ~XClient() {
        if (damage_) XDamageDestroy(dpy_, damage_);
        if (record_) {
            XRecordDisableContext(dpy_, record_);
            XRecordFreeContext(dpy_, record_);
            XSync(dpy_, False);
        }
        if (data_) XCloseDisplay(data_);
        if (dpy_) XCloseDisplay(dpy_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool ok() const { return ok_; }

    KeyCode code(KeySym sym) const { return XKeysymToKeycode(dpy_, sym); }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy_, code(sym), down ? True : False, CurrentTime);
        XFlush(dpy_);
    }
    void tap(KeySym sym, KeySym modifier = NoSymbol) {
        if (modifier != NoSymbol) key(modifier, true);
        key(sym, true);
        key(sym, false);
        if (modifier != NoSymbol) key(modifier, false);
    }
    // Presses of `sym` the server delivered since the last call.
    int takePresses(KeySym sym) {
        const int n = presses_[code(sym)];
        presses_[code(sym)] = 0;
        return n;
    }

    void watch(Window window) {
        if (damage_) XDamageDestroy(dpy_, damage_);
        damage_ = XDamageCreate(dpy_, window, XDamageReportNonEmpty);
        XSync(dpy_, False);
    }

    // The screen's pixels in `r` (root coordinates).
    QImage grab(QRect r) {
        r = r.intersected(QRect(0, 0, DisplayWidth(dpy_, 0), DisplayHeight(dpy_, 0)));
        if (r.isEmpty()) return {};
        XImage* x = XGetImage(dpy_, DefaultRootWindow(dpy_), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                              AllPlanes, ZPixmap);
        if (!x) return {};
        QImage out(r.size(), QImage::Format_RGB32);
        if (x->bits_per_pixel == 32 && x->byte_order == LSBFirst) {
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(out.scanLine(y), x->data + qsizetype(y) * x->bytes_per_line, size_t(r.width()) * 4);
        } else {
            for (int y = 0; y < r.height(); ++y)
                for (int c = 0; c < r.width(); ++c) out.setPixel(c, y, QRgb(XGetPixel(x, c, y)) | 0xFF000000u);
        }
        XDestroyImage(x);
        return out;
    }

    // Serves the server until `untilMs` (nowMs()) or until `done` holds; `changed` is called once
    // after each change of the watched window (and every 100 ms without one, in case a change
    // came in a way DAMAGE does not report).
    void serve(double untilMs, const std::function<void(double at)>& changed, const std::function<bool()>& done = {}) {
        double lastLook = 0;
        while (nowMs() < untilMs && !(done && done())) {
            pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {ConnectionNumber(data_), POLLIN, 0}};
            const int wait = int(std::clamp(untilMs - nowMs(), 0.0, 2.0));
            ::poll(fds, 2, wait);
            XRecordProcessReplies(data_);
            bool damaged = false;
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == damageEvent_ + XDamageNotify) damaged = true;
            }
            if (damaged) XDamageSubtract(dpy_, damage_, None, None);
            const double at = nowMs();
            if (damaged) lastChange_ = at;
            if (damaged || at - lastLook > 100) {
                lastLook = at;
                changed(at);
            }
        }
        XRecordProcessReplies(data_);
    }

    // When serve() last saw the watched window change (nowMs()).
    double lastChange() const { return lastChange_; }

private:
    static void recorded(XPointer self, XRecordInterceptData* data) {
        auto* client = reinterpret_cast<XClient*>(self);
        if (data->category == XRecordFromServer && data->data_len > 0) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(data->data);
            if ((bytes[0] & 0x7F) == KeyPress) ++client->presses_[bytes[1]];
        }
        XRecordFreeData(data);
    }

    Display* dpy_ = nullptr;
    Display* data_ = nullptr;
    XRecordContext record_ = 0;
    Damage damage_ = 0;
    int damageEvent_ = 0;
    int presses_[256] = {};
    double lastChange_ = 0;
    bool ok_ = false;
};

// ---- the application on the server -------------------------------------------------------------

// CPU seconds the process has used.
double processCpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Per thread of a process: its name, the time it ran and the time it waited ready to run (the
// kernel's schedstat, nanoseconds), and its switches away while it could still run.
struct ThreadTimes {
    QString name;
    qint64 ranNs = 0, waitedNs = 0, preempted = 0;
};
std::map<qint64, ThreadTimes> threadTimes(qint64 pid) {
    std::map<qint64, ThreadTimes> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadTimes t;
        QFile comm(tasks + '/' + tid + QStringLiteral("/comm")), sched(tasks + '/' + tid + QStringLiteral("/schedstat")),
            status(tasks + '/' + tid + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
        t.name = QString::fromUtf8(comm.readAll().trimmed());
        const QList<QByteArray> f = sched.readAll().trimmed().split(' ');
        t.ranNs = f.value(0).toLongLong();
        t.waitedNs = f.value(1).toLongLong();
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("nonvoluntary_ctxt_switches:")) t.preempted = line.mid(27).trimmed().toLongLong();
        out[tid.toLongLong()] = t;
    }
    return out;
}
// What each thread of `pid` did between two snapshots, busiest first, to standard error.
void printThreadTimes(const char* title, const std::map<qint64, ThreadTimes>& before, const std::map<qint64, ThreadTimes>& after,
                      qint64 mainTid) {
    struct Row {
        QString name;
        double ran, waited;
        qint64 preempted;
    };
    std::vector<Row> rows;
    for (const auto& [tid, a] : after) {
        const auto b = before.find(tid);
        const ThreadTimes zero;
        const ThreadTimes& from = b == before.end() ? zero : b->second;
        Row r{tid == mainTid ? QStringLiteral("main thread") : a.name, (a.ranNs - from.ranNs) / 1e6, (a.waitedNs - from.waitedNs) / 1e6,
              a.preempted - from.preempted};
        if (r.ran + r.waited >= 5) rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.ran > y.ran; });
    std::fprintf(stderr, "%s: ms ran / ms ready but waiting / preemptions\n", title);
    for (const Row& r : rows)
        std::fprintf(stderr, "  %-22s %7.0f %7.0f %6lld\n", qPrintable(r.name), r.ran, r.waited, (long long)r.preempted);
}

int indexOfName(const QString& name) {
    // IMG_0001.JPG is the file numbered 0.
    return QFileInfo(name).completeBaseName().section(QLatin1Char('_'), 1).toInt() - 1;
}

// Copies the files of `from` into `to` (made when missing); how many were copied.
int copyFiles(const QString& from, const QString& to) {
    const QStringList names = QDir(from).entryList(QDir::Files);
    if (names.isEmpty() || !QDir().mkpath(to)) return 0;
    int copied = 0;
    for (const QString& n : names) copied += QFile::copy(from + '/' + n, to + '/' + n) ? 1 : 0;
    return copied;
}

// Where the disk thumbnails of `folder` made by the application binary are kept between runs: one
// place per binary (its path, size and time) and folder.
QString keptThumbnails(const QString& folder) {
    const QFileInfo app(g_app);
    const QByteArray id = QCryptographicHash::hash(
        (g_app + '|' + QString::number(app.size()) + '|' + QString::number(app.lastModified().toMSecsSinceEpoch()) + '|' + folder).toUtf8(),
        QCryptographicHash::Sha1).toHex().left(16);
    return g_fixtures + QStringLiteral("/screen-thumbnails/") + QString::fromLatin1(id);
}

// Raises the calling thread's priority (nice -10) while it lives, where permitted.
class ObserverPriority {
public:
    ObserverPriority() : tid_(id_t(::gettid())), before_(::getpriority(PRIO_PROCESS, tid_)) {
        raised_ = ::setpriority(PRIO_PROCESS, tid_, -10) == 0;
        if (!raised_) std::fprintf(stderr, "the observer runs at its usual priority (no permission to raise it)\n");
    }
    ~ObserverPriority() {
        if (raised_) ::setpriority(PRIO_PROCESS, tid_, before_);
    }
    ObserverPriority(const ObserverPriority&) = delete;
    ObserverPriority& operator=(const ObserverPriority&) = delete;

private:
    id_t tid_;
    int before_;
    bool raised_ = false;
};

struct Sample {
    double ms = 0;
    std::optional<int> number;
    double contrast = 0;
};

// The application started on a folder, its window active, its thumbnails made and its work done,
// and where its preview draws the photo on screen.
class ScreenApp {
public:
    ScreenApp(XSession& x, const QString& folder, int count) {
        app_.environment() = x.environment(app_.environment());
        app_.rememberFolder(folder, AppProcess::sortedByName());
        // The folder's disk thumbnails as an earlier run of the same binary made them: making them
        // again is the same work each time and, on a busy machine, most of a run.
        const QString diskThumbnails = app_.path("cache") + QStringLiteral("/Korvanel/thumbnails");
        const QString diskIndex = diskThumbnails + QStringLiteral(".index");
        const QString kept = keptThumbnails(folder);
        const bool warm = QFile::exists(kept + QStringLiteral(".index")) && copyFiles(kept, diskThumbnails) >= count &&
                          QFile::copy(kept + QStringLiteral(".index"), diskIndex);
        if (!app_.start(g_app)) {
            error_ = "the application did not start";
            return;
        }
        if (!app_.waitForFolder(folder, count, [](const QJsonObject& s) { return !s.value(QStringLiteral("focus")).toString().isEmpty(); },
                                240000)) {
            error_ = "the folder did not open";
            return;
        }
        const QJsonObject opened = app_.state();
        window_ = opened.value(QStringLiteral("window")).toString();
        if (!opened.value(QStringLiteral("active")).toBool()) x.activate(window_);
        if (!app_.waitForState([](const QJsonObject& s) {
                return s.value(QStringLiteral("active")).toBool() && !s.value(QStringLiteral("keys")).toString().isEmpty();
            })) {
            error_ = "the window did not get the keyboard";
            return;
        }
        // The photographer starts once the grid is filled: every thumbnail of the folder made (as
        // the test driver tells, or for a build whose driver does not, as the disk cache holds them).
        // The pass reads as done from its start and makes the thumbnails around the focus only: a
        // driver that tells whether they are still being made is waited for too.
        QElapsedTimer t;
        t.start();
        const bool told = app_.state().contains(QStringLiteral("thumbnails"));
        if (!app_.waitForState([&](const QJsonObject& s) {
                if (!told) return QDir(diskThumbnails).entryList(QDir::Files).size() >= count;
                const QJsonArray made = s.value(QStringLiteral("thumbnails")).toArray();
                return made.at(1).toInt() > 0 && made.at(0).toInt() >= made.at(1).toInt() &&
                       !s.value(QStringLiteral("thumbnailsWorking")).toBool();
            }, 300000)) {
            error_ = "the thumbnails were not all made";
            return;
        }
        if (!warm) {
            // Kept with their index, once every one is on disk and the index has had a moment to follow.
            QDir(kept).removeRecursively();
            QFile::remove(kept + QStringLiteral(".index"));
            QElapsedTimer onDisk;
            onDisk.start();
            while (QDir(diskThumbnails).entryList(QDir::Files).size() < count && onDisk.elapsed() < 120000) QThread::msleep(250);
            QThread::msleep(2000);
            if (copyFiles(diskThumbnails, kept) < count || !QFile::copy(diskIndex, kept + QStringLiteral(".index"))) {
                QDir(kept).removeRecursively();
                QFile::remove(kept + QStringLiteral(".index"));
            }
        }
        std::fprintf(stderr, "thumbnails %s %.1f s after the start\n", warm ? "kept from an earlier run, read" : "made",
                     t.elapsed() / 1000.0);
    }
    ~ScreenApp() { app_.kill(); }

    const char* error() const { return error_; }
    int focusIndex() { return indexOfName(app_.state().value(QStringLiteral("focus")).toString()); }
    Window window() const { return Window(window_.toULongLong()); }
    qint64 pid() { return app_.process().processId(); }

    // Finds the preview's picture by its four magenta squares; false when they are not on screen.
    bool place(XClient& x, const QSize& screen) {
        const QImage all = x.grab(QRect(QPoint(0, 0), screen));
        if (all.isNull()) return false;
        std::vector<int> label(size_t(all.width()) * size_t(all.height()), 0);
        struct Blob {
            double sx = 0, sy = 0;
            int n = 0;
        };
        std::vector<Blob> blobs;
        auto magenta = [&](int px, int py) {
            const QRgb c = all.pixel(px, py);
            return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) > 200;
        };
        std::vector<QPoint> stack;
        for (int py = 0; py < all.height(); ++py)
            for (int px = 0; px < all.width(); ++px) {
                if (label[size_t(py) * all.width() + px] || !magenta(px, py)) continue;
                Blob b;
                const int id = int(blobs.size()) + 1;
                stack.push_back({px, py});
                label[size_t(py) * all.width() + px] = id;
                while (!stack.empty()) {
                    const QPoint p = stack.back();
                    stack.pop_back();
                    b.sx += p.x();
                    b.sy += p.y();
                    ++b.n;
                    for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                        const QPoint q = p + d;
                        if (!all.rect().contains(q) || label[size_t(q.y()) * all.width() + q.x()] || !magenta(q.x(), q.y())) continue;
                        label[size_t(q.y()) * all.width() + q.x()] = id;
                        stack.push_back(q);
                    }
                }
                blobs.push_back(b);
            }
        std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.n > b.n; });
        if (blobs.size() < 4 || blobs[3].n < 100) return false;
        std::vector<QPointF> c;
        for (int i = 0; i < 4; ++i) c.push_back({blobs[size_t(i)].sx / blobs[size_t(i)].n, blobs[size_t(i)].sy / blobs[size_t(i)].n});
        std::sort(c.begin(), c.end(), [](QPointF a, QPointF b) { return a.y() + a.x() * 0.01 < b.y() + b.x() * 0.01; });
        // Top two, then bottom two, each left to right.
        if (c[0].x() > c[1].x()) std::swap(c[0], c[1]);
        if (c[2].x() > c[3].x()) std::swap(c[2], c[3]);
        using FixtureMarks::kSquares;
        const double sx = (c[1].x() - c[0].x()) / (kSquares[1].x() - kSquares[0].x());
        const double sy = (c[2].y() - c[0].y()) / (kSquares[2].y() - kSquares[0].y());
        if (std::abs(sx - sy) > 0.02 * sx) return false;
        at_.scale = (sx + sy) / 2;
        at_.offset = c[0] - kSquares[0] * at_.scale;
        const QPointF corner = at_.toScreen(kSquares[3]);
        return std::abs(corner.x() - c[3].x()) < 3 && std::abs(corner.y() - c[3].y()) < 3;
    }
    const FixtureMarks::Placement& placement() const { return at_; }

    // What the screen shows now: the number and the stripes' contrast.
    Sample look(XClient& x, double at) {
        using namespace FixtureMarks;
        const QRect blocks = at_.toScreen(QRectF(blockCentre(0) - QPointF(30, 30), blockCentre(kBlocks - 1) + QPointF(30, 30)))
                                 .toAlignedRect();
        const QRect stripes = at_.toScreen(kStripes).toAlignedRect();
        Sample s;
        s.ms = at;
        s.number = readNumber(x.grab(blocks), blocks.topLeft(), at_);
        s.contrast = stripeContrast(x.grab(stripes), stripes.topLeft(), at_);
        return s;
    }

    AppProcess& process() { return app_; }

private:
    AppProcess app_;
    QString window_;
    FixtureMarks::Placement at_;
    const char* error_ = nullptr;
};

QSize screenSize() {
    const QStringList wh = g_screen.split(QLatin1Char('x'));
    return {wh.value(0).toInt(), wh.value(1).toInt()};
}

// The X session, the application on `folder` and the frame of its preview; null (the benchmark told
// why) when any of them is not there.
struct Stage {
    std::unique_ptr<XSession> x;
    std::unique_ptr<ScreenApp> app;
    std::unique_ptr<XClient> client;
    double sharpContrast = 0;
    int focus = 0;
};

std::unique_ptr<Stage> setUp(benchmark::State& state, const QString& folder, int needed) {
    const int files = int(BenchSupport::filesOf(folder).size());
    if (files < needed) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return nullptr;
    }
    if (!QFileInfo(g_app).isExecutable()) {
        state.SkipWithError("no application binary (--app)");
        return nullptr;
    }
    const QStringList missing = XSession::missingTools();
    if (!missing.isEmpty()) {
        state.SkipWithError(("missing: " + missing.join(QStringLiteral(", "))).toStdString().c_str());
        return nullptr;
    }
    auto s = std::make_unique<Stage>();
    s->x = std::make_unique<XSession>(g_screen + QStringLiteral("x24"));
    if (!s->x->ready() || !s->x->setRepeat(kRepeatDelayMs, kRepeatsPerSecond)) {
        state.SkipWithError("the X server did not start");
        return nullptr;
    }
    s->app = std::make_unique<ScreenApp>(*s->x, folder, files);
    if (s->app->error()) {
        state.SkipWithError(s->app->error());
        return nullptr;
    }
    s->client = std::make_unique<XClient>(s->x->display());
    if (!s->client->ok()) {
        state.SkipWithError("the X server lacks XTest, DAMAGE or RECORD");
        return nullptr;
    }
    s->client->watch(s->app->window());
    // The photographer starts once the window has settled: the grid's cells drawn, nothing moving
    // for a second.
    const double settleFrom = nowMs();
    s->client->serve(settleFrom + 120000, [](double) {}, [&] { return nowMs() - std::max(settleFrom, s->client->lastChange()) > 1000; });
    if (!s->app->place(*s->client, screenSize())) {
        state.SkipWithError("the preview's picture is not on screen (fixtures without marks? run scripts/make-bench-fixtures)");
        return nullptr;
    }
    s->focus = s->app->focusIndex();
    const Sample first = s->app->look(*s->client, nowMs());
    if (first.number != s->focus % 256 || first.contrast <= 0) {
        state.SkipWithError("the preview does not show the focused photo's marks");
        return nullptr;
    }
    s->sharpContrast = first.contrast;
    std::fprintf(stderr, "picture at %.0f,%.0f, %.3f screen pixels a pixel; stripes %.1f when sharp\n",
                 s->app->placement().offset.x(), s->app->placement().offset.y(), s->app->placement().scale, first.contrast);
    return s;
}

bool sharp(const Sample& s, double sharpContrast) { return s.number && s.contrast >= 0.5 * sharpContrast; }

std::string label(const Load& load, const QByteArray& average) {
    return ("load " + average + "; " + load.what().toUtf8()).toStdString();
}

// ---- held key ------------------------------------------------------------------------------------

void BM_HeldKey(benchmark::State& state, Beside beside) {
    for (auto _ : state) {
        const auto stage = setUp(state, noExifFolder(), 200);
        if (!stage) return;
        XClient& x = *stage->client;
        const Load load(beside);
        if (load.error()) {
            state.SkipWithError(load.error());
            return;
        }
        const QByteArray average = BenchSupport::loadAverage();
        std::vector<Sample> samples;
        auto look = [&](double at) { samples.push_back(stage->app->look(x, at)); };
        const double cpu0 = processCpuSeconds(stage->app->pid());
        const auto threads0 = threadTimes(stage->app->pid());
        const auto server0 = threadTimes(stage->x->serverPid());
        // A tracer of the hold (perf, strace ...), ended with SIGINT at the release.
        QProcess tracer;
        if (!g_duringHold.isEmpty()) {
            tracer.setProcessChannelMode(QProcess::ForwardedChannels);
            tracer.startCommand(QString(g_duringHold).replace(QStringLiteral("%p"), QString::number(stage->app->pid())));
            tracer.waitForStarted();
            QThread::msleep(300);
        }
        // The eye on the screen must not miss a frame for want of a core: over the hold this thread
        // (not the processes it started) runs ahead of the others when the system lets it.
        const ObserverPriority eye;
        x.takePresses(XK_Right);
        const double pressAt = nowMs();
        x.key(XK_Right, true);
        x.serve(pressAt + kHoldMs, look);
        const double releaseAt = nowMs();
        x.key(XK_Right, false);
        if (tracer.state() != QProcess::NotRunning) {
            ::kill(pid_t(tracer.processId()), SIGINT);
            tracer.waitForFinished(30000);
        }
        printThreadTimes("the application's threads over the hold", threads0, threadTimes(stage->app->pid()), stage->app->pid());
        printThreadTimes("the X server over the hold", server0, threadTimes(stage->x->serverPid()), -1);
        // Until the photo it stopped on is sharp: its number is known once the presses are.
        x.serve(releaseAt + 300, look);
        const int keys = x.takePresses(XK_Right);
        const int last = stage->focus + keys;
        double settledAt = -1;
        x.serve(releaseAt + 30000, look, [&] {
            if (!samples.empty() && samples.back().number == last % 256 && sharp(samples.back(), stage->sharpContrast))
                settledAt = samples.back().ms;
            return settledAt >= 0;
        });
        const double cpu = processCpuSeconds(stage->app->pid()) - cpu0;
        const int steps = stage->app->focusIndex() - stage->focus;

        // The repeats: from the first one to the release. Each sample stands until the next.
        const double from = pressAt + kRepeatDelayMs;
        double sharpMs = 0;
        QSet<int> shown, sharpShown;
        for (size_t i = 0; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            if (s.ms > releaseAt) break;
            if (s.number && *s.number != stage->focus % 256) shown.insert(*s.number);
            if (s.ms < from) continue;
            const double until = i + 1 < samples.size() ? std::min(samples[i + 1].ms, releaseAt) : releaseAt;
            if (sharp(s, stage->sharpContrast)) {
                sharpShown.insert(*s.number);
                sharpMs += until - s.ms;
            }
        }
        if (!g_samples.isEmpty()) {
            QFile out(g_samples);
            if (out.open(QIODevice::Append)) {
                out.write(QStringLiteral("# %1\n").arg(load.what()).toUtf8());
                for (const Sample& s : samples)
                    out.write(QStringLiteral("%1 %2 %3\n").arg(s.ms - pressAt, 0, 'f', 1).arg(s.number ? *s.number : -1).arg(s.contrast, 0, 'f', 1).toUtf8());
            }
        }
        const double repeatsS = (releaseAt - from) / 1000;
        state.SetIterationTime(repeatsS);
        state.counters["keys"] = keys;
        state.counters["steps"] = steps;
        state.counters["shown"] = shown.size();
        state.counters["shown_%"] = keys > 0 ? 100.0 * shown.size() / keys : 0;
        state.counters["sharp_per_s"] = sharpShown.size() / repeatsS;
        state.counters["sharp_time_%"] = 100.0 * sharpMs / (releaseAt - from);
        state.counters["release_ms"] = settledAt >= 0 ? settledAt - releaseAt : -1;
        state.counters["app_cpu_s"] = cpu;
        state.counters["frames"] = double(samples.size());
        state.SetLabel(label(load, average));
        std::fprintf(stderr, "held key (%s): %d keys, %d steps, %d photos shown, %d sharp, load %s\n",
                     qPrintable(load.what()), keys, steps, int(shown.size()), int(sharpShown.size()), average.constData());
    }
}

// ---- 100 % ---------------------------------------------------------------------------------------


// Whether `patch` (the screen around `centre`) is the middle of `reference` pixel for pixel; the
// view may place the picture a pixel or two either way.
bool showsTruePixels(const QImage& patch, const QImage& reference) {
    const int side = 48;
    const QPoint pc(patch.width() / 2, patch.height() / 2);
    const QPoint rc(reference.width() / 2, reference.height() / 2);
    for (int sy = -3; sy <= 3; ++sy)
        for (int sx = -3; sx <= 3; ++sx) {
            bool same = true;
            for (int dy = -side / 2; dy < side / 2 && same; ++dy)
                for (int dx = -side / 2; dx < side / 2 && same; ++dx)
                    same = (patch.pixel(pc.x() + dx, pc.y() + dy) & 0xFFFFFF) ==
                           (reference.pixel(rc.x() + dx + sx, rc.y() + dy + sy) & 0xFFFFFF);
            if (same) return true;
        }
    return false;
}

void BM_ZoomTo100(benchmark::State& state, Beside beside, const QString& folder) {
    constexpr int kPhotos = 6;
    for (auto _ : state) {
        const auto stage = setUp(state, folder, kPhotos + 2);
        if (!stage) return;
        XClient& x = *stage->client;
        const QStringList files = BenchSupport::filesOf(folder);
        std::vector<QImage> references;
        for (int k = 1; k <= kPhotos; ++k) references.push_back(BenchSupport::referenceDecode(files.value(stage->focus + k)));
        // From fit, each zoom key takes the next of 25, 50 and 100 % above the scale shown.
        int taps = 0;
        for (const double preset : {0.25, 0.5, 1.0}) taps += preset > stage->app->placement().scale * 1.02 ? 1 : 0;
        // At fit the picture's middle is the view's, which a zoom key keeps.
        const QPoint centre =
            stage->app->placement().toScreen(QPointF(FixtureMarks::kImage.width() / 2, FixtureMarks::kImage.height() / 2)).toPoint();
        const Load load(beside);
        if (load.error()) {
            state.SkipWithError(load.error());
            return;
        }
        const QByteArray average = BenchSupport::loadAverage();
        std::vector<double> zoomMs, arriveMs;
        int exact = 0;
        for (int k = 1; k <= kPhotos; ++k) {
            const int target = (stage->focus + k) % 256;
            const double keyAt = nowMs();
            x.tap(XK_Right);
            double arrived = -1;
            x.serve(keyAt + 30000, [&](double at) {
                const Sample s = stage->app->look(x, at);
                if (s.number == target && sharp(s, stage->sharpContrast)) arrived = at;
            }, [&] { return arrived >= 0; });
            if (arrived < 0) {
                state.SkipWithError("the photo was never drawn sharp");
                return;
            }
            arriveMs.push_back(arrived - keyAt);
            for (int t = 0; t < taps; ++t) x.tap(XK_equal, XK_Control_L);
            const double zoomAt = nowMs();
            double shownAt = -1;
            x.serve(zoomAt + 60000, [&](double at) {
                if (showsTruePixels(x.grab(QRect(centre - QPoint(32, 32), QSize(64, 64))), references[size_t(k - 1)])) shownAt = at;
            }, [&] { return shownAt >= 0; });
            if (shownAt >= 0) {
                ++exact;
                zoomMs.push_back(shownAt - zoomAt);
            }
            x.tap(XK_0, XK_Control_L);
            x.serve(nowMs() + 1500, [](double) {});
        }
        if (zoomMs.empty()) {
            state.SkipWithError("100 % never showed the photo's own pixels");
            return;
        }
        std::sort(zoomMs.begin(), zoomMs.end());
        double sum = 0;
        for (const double v : zoomMs) sum += v;
        double arrive = 0;
        for (const double v : arriveMs) arrive += v;
        state.SetIterationTime(sum / double(zoomMs.size()) / 1000);
        state.counters["zoom_ms_median"] = zoomMs[zoomMs.size() / 2];
        state.counters["zoom_ms_mean"] = sum / double(zoomMs.size());
        state.counters["zoom_ms_max"] = zoomMs.back();
        state.counters["arrow_to_sharp_ms"] = arrive / double(arriveMs.size());
        state.counters["exact_%"] = 100.0 * exact / kPhotos;
        state.SetLabel(label(load, average));
    }
}

// ---- the peer ------------------------------------------------------------------------------------

void BM_Djpeg(benchmark::State& state, Beside beside) {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (exe.isEmpty()) {
        state.SkipWithError("djpeg not installed");
        return;
    }
    const QStringList files = BenchSupport::filesOf(noExifFolder()).mid(0, 10);
    if (files.isEmpty()) {
        state.SkipWithError("no fixtures: run scripts/make-bench-fixtures");
        return;
    }
    const Load load(beside);
    if (load.error()) {
        state.SkipWithError(load.error());
        return;
    }
    const QByteArray average = BenchSupport::loadAverage();
    for (auto _ : state) {
        std::vector<double> ms;
        for (const QString& f : files) {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            const double at = nowMs();
            p.start(exe, {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), f});
            p.waitForFinished(-1);
            ms.push_back(nowMs() - at);
        }
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (const double v : ms) sum += v;
        state.SetIterationTime(sum / double(ms.size()) / 1000);
        state.counters["ms_median"] = ms[ms.size() / 2];
    }
    state.SetLabel(label(load, average));
}

}  // namespace

int main(int argc, char** argv) {
    BenchSupport::Args args = BenchSupport::parseArgs(
        argc, argv, {QStringLiteral("--app"), QStringLiteral("--vm-bytes"), QStringLiteral("--screen"), QStringLiteral("--samples"), QStringLiteral("--during-hold")});
    QCoreApplication app(argc, argv);
    g_fixtures = args.fixtures;
    g_app = QFileInfo(args.extra.value(QStringLiteral("--app"), QStringLiteral(KORVANEL_APP))).absoluteFilePath();
    g_vmBytes = args.extra.value(QStringLiteral("--vm-bytes"), g_vmBytes);
    g_screen = args.extra.value(QStringLiteral("--screen"), g_screen);
    g_samples = args.extra.value(QStringLiteral("--samples"));
    g_duringHold = args.extra.value(QStringLiteral("--during-hold"));
    std::fprintf(stderr, "application %s, screen %s, %d cores\n", qPrintable(g_app), qPrintable(g_screen),
                 QThread::idealThreadCount());

    using benchmark::RegisterBenchmark;
    const std::pair<const char*, Beside> besides[] = {
        {"quiet", Beside::nothing}, {"cpu-hogs", Beside::cpuHogs}, {"memory-hog", Beside::memoryHog}};
    for (const auto& [name, beside] : besides) {
        const Beside b = beside;
        RegisterBenchmark((std::string("screen/held-key/") + name).c_str(), [b](benchmark::State& s) { BM_HeldKey(s, b); })
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
        RegisterBenchmark((std::string("screen/zoom-100/") + name).c_str(),
                          [b](benchmark::State& s) { BM_ZoomTo100(s, b, noExifFolder()); })
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
        RegisterBenchmark((std::string("peer/djpeg-full/") + name).c_str(), [b](benchmark::State& s) { BM_Djpeg(s, b); })
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    RegisterBenchmark("screen/zoom-100/restart-markers",
                      [](benchmark::State& s) { BM_ZoomTo100(s, Beside::nothing, restartFolder()); })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    int bargc = args.restCount();
    benchmark::Initialize(&bargc, args.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
