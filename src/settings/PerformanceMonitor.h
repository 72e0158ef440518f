#pragma once

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTimer;
class SerialQueue;

// Samples the application's resident memory and processor load every 3 seconds (from /proc),
// warns when either passes its threshold (at most one warning of a kind per minute), and keeps a
// performance log of this run in the log folder: a header, the warnings, and a summary line about
// every 30 seconds. Logs older than 7 days are removed at start.
class PerformanceMonitor : public QObject {
    Q_OBJECT
public:
    static PerformanceMonitor& shared();
    // `folder` is where the logs go; `physicalMemoryBytes` sets the memory thresholds.
    PerformanceMonitor(const QString& folder, quint64 physicalMemoryBytes, QObject* parent = nullptr);
    ~PerformanceMonitor() override;

    // Opens a new log, writes the header and starts sampling. Once per launch.
    void start();
    // Returns once the header and a sample under way are written.
    void waitForIdle();

    double memoryWarningMB() const { return memoryWarningMB_; }
    double memoryCriticalMB() const { return memoryCriticalMB_; }
    static constexpr double cpuWarningPercent = 80;
    static constexpr double cpuCriticalPercent = 150;
    static constexpr int keepDays = 7;

    // One sample: warnings by threshold and the summary when due. Called on the sampling queue.
    void evaluate(double memoryMB, double cpuPercent, double freeDiskGB, const QDateTime& now);
    int warningCount() const { return warningCount_; }
    QString logFilePath() const { return logPath_; }

    // Deletes "korvanel_perf_*.log" files of `folder` last written more than `days` days before `now`.
    static int pruneOldLogs(const QString& folder, const QDateTime& now, int days = keepDays);
    // Resident memory of this process in MiB (0 when unreadable).
    static double residentMB();
    // Processor time of this process in seconds (utime + stime); nothing when unreadable.
    static std::optional<double> processCpuSeconds();

private:
    void sample();
    void writeLog(const QString& message, const QDateTime& at = QDateTime::currentDateTime());
    void warn(const QString& message, const QDateTime& now);

    QString folder_;
    QString logPath_;
    std::unique_ptr<QFile> log_;
    std::unique_ptr<SerialQueue> queue_;
    QTimer* timer_ = nullptr;
    double memoryWarningMB_ = 0;
    double memoryCriticalMB_ = 0;
    QDateTime startTime_;
    QDateTime lastSummary_;
    int warningCount_ = 0;
    std::optional<double> lastCpuSeconds_;
    qint64 lastSampleNs_ = 0;
};
