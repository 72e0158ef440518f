#include "settings/PerformanceMonitor.h"

#include "model/AppLogger.h"
#include "model/SystemSpec.h"
#include "platform/AppPaths.h"
#include "platform/WorkQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
QElapsedTimer& monotonic() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
}  // namespace

PerformanceMonitor& PerformanceMonitor::shared() {
    static PerformanceMonitor* instance =
        new PerformanceMonitor(AppLogger::logDirectory(), SystemSpec::shared().physicalMemoryBytes);
    return *instance;
}

PerformanceMonitor::PerformanceMonitor(const QString& folder, quint64 mem, QObject* parent)
    : QObject(parent), folder_(folder), queue_(std::make_unique<SerialQueue>(QStringLiteral("perfmonitor"), Qos::utility)) {
    const double memMB = double(mem >> 20);
    memoryWarningMB_ = std::max(memMB * 0.25, 2048.0);
    memoryCriticalMB_ = std::max(memMB * 0.5, 4096.0);
    startTime_ = QDateTime::currentDateTime();
}

PerformanceMonitor::~PerformanceMonitor() { queue_->waitForIdle(); }

void PerformanceMonitor::waitForIdle() { queue_->waitForIdle(); }

int PerformanceMonitor::pruneOldLogs(const QString& folder, const QDateTime& now, int days) {
    int removed = 0;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("korvanel_perf_*.log")}, QDir::Files);
    for (const QFileInfo& f : files)
        if (f.lastModified().secsTo(now) > qint64(days) * 86400 && QFile::remove(f.filePath())) ++removed;
    return removed;
}

double PerformanceMonitor::residentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    if (parts.size() < 2) return 0;
    bool ok = false;
    const double pages = parts[1].toDouble(&ok);
    return ok ? pages * double(::sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

std::optional<double> PerformanceMonitor::processCpuSeconds() {
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = f.readAll();
    // The command name may hold spaces; the fields after it start behind the last ')'.
    const int close = text.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).simplified().split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 11 and 12 after the name.
    if (fields.size() < 13) return std::nullopt;
    bool ok1 = false, ok2 = false;
    const double ticks = fields[11].toDouble(&ok1) + fields[12].toDouble(&ok2);
    if (!ok1 || !ok2) return std::nullopt;
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

void PerformanceMonitor::writeLog(const QString& message, const QDateTime& at) {
    if (!log_) return;
    log_->write((QLatin1Char('[') + at.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("] ") + message +
                 QLatin1Char('\n')).toUtf8());
    log_->flush();
}

void PerformanceMonitor::start() {
    const QDateTime now = QDateTime::currentDateTime();
    startTime_ = now;
    AppPaths::makePrivatePath(folder_);
    pruneOldLogs(folder_, now);
    logPath_ = folder_ + QStringLiteral("/korvanel_perf_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
               QStringLiteral(".log");
    log_ = std::make_unique<QFile>(logPath_);
    if (!log_->open(QIODevice::WriteOnly | QIODevice::Truncate)) log_.reset();
    else log_->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The header probes the machine (processor, graphics, memory blocks): written on the sampling
    // queue, out of the way of the first screen. Only the display is asked here, where it may be.
    AppLogger::displayInfoLine();
    queue_->async([this] {
        writeLog(QStringLiteral("=== Korvanel Performance Monitor Started ==="));
        writeLog(QStringLiteral("App Version: ") + AppLogger::appVersion());
        writeLog(QStringLiteral("Linux: ") + QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") +
                 QSysInfo::kernelVersion() + QLatin1Char(')'));
        writeLog(QStringLiteral("--- Hardware ---"));
        for (const QString& line : AppLogger::hardwareInfoLines()) writeLog(line);
        writeLog(QString(44, QLatin1Char('=')) + QLatin1Char('\n'));
        lastCpuSeconds_ = processCpuSeconds();
        lastSampleNs_ = monotonic().nsecsElapsed();
    });
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setInterval(3000);
        // A coarse timer may fire up to 5 % early, and the first summary would read "uptime=2s".
        timer_->setTimerType(Qt::PreciseTimer);
        connect(timer_, &QTimer::timeout, this, [this] { queue_->async([this] { sample(); }); });
    }
    timer_->start();
}

void PerformanceMonitor::sample() {
    const double mem = residentMB();
    const std::optional<double> cpu = processCpuSeconds();
    const qint64 ns = monotonic().nsecsElapsed();
    double load = 0;
    if (cpu && lastCpuSeconds_ && ns > lastSampleNs_)
        load = (*cpu - *lastCpuSeconds_) / (double(ns - lastSampleNs_) / 1e9) * 100.0;
    lastCpuSeconds_ = cpu;
    lastSampleNs_ = ns;
    evaluate(mem, std::max(0.0, load), AppLogger::currentFreeDiskGB(), QDateTime::currentDateTime());
}

void PerformanceMonitor::warn(const QString& message, const QDateTime& now) {
    ++warningCount_;
    writeLog(QStringLiteral("⚠️ ") + message, now);
    AppLogger::log(LogCategory::performance, message);
    std::printf("PERF WARNING: %s\n", message.toUtf8().constData());
    std::fflush(stdout);
}

void PerformanceMonitor::evaluate(double mem, double cpu, double freeGB, const QDateTime& now) {
    if (mem > memoryCriticalMB_)
        warn(QStringLiteral("🔴 CRITICAL MEMORY: ") + QString::asprintf("%.0f", mem) + QStringLiteral("MB (limit: ") +
                 QString::number(qint64(memoryCriticalMB_)) + QStringLiteral("MB)"),
             now);
    else if (mem > memoryWarningMB_)
        warn(QStringLiteral("🟡 HIGH MEMORY: ") + QString::asprintf("%.0f", mem) + QStringLiteral("MB"), now);
    if (cpu > cpuCriticalPercent)
        warn(QStringLiteral("🔴 CRITICAL CPU: ") + QString::asprintf("%.1f", cpu) + QStringLiteral("%"), now);
    else if (cpu > cpuWarningPercent)
        warn(QStringLiteral("🟡 HIGH CPU: ") + QString::asprintf("%.1f", cpu) + QStringLiteral("%"), now);
    if (!lastSummary_.isValid() || lastSummary_.msecsTo(now) > 30000) {
        writeLog(QStringLiteral("[PERF] uptime=%1s mem=%2MB cpu=%3% disk_free=%4GB warnings=%5")
                     .arg(startTime_.secsTo(now))
                     .arg(QString::asprintf("%.0f", mem), QString::asprintf("%.1f", cpu), QString::asprintf("%.0f", freeGB))
                     .arg(warningCount_),
                 now);
        lastSummary_ = now;
    }
}
