// The performance log: thresholds by installed memory, the header and the first summary line,
// warnings at most once a minute per kind, and old logs pruned.
#include "settings/PerformanceMonitor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
constexpr quint64 GiB = 1ull << 30;

QStringList lines(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
}  // namespace

TEST(PerformanceMonitor, ThresholdsFollowInstalledMemory) {
    QTemporaryDir dir;
    const std::tuple<quint64, double, double> rows[] = {
        {4 * GiB, 2048, 4096}, {8 * GiB, 2048, 4096}, {16 * GiB, 4096, 8192}, {36 * GiB, 9216, 18432}};
    for (const auto& [mem, warn, critical] : rows) {
        PerformanceMonitor m(dir.path(), mem);
        EXPECT_EQ(m.memoryWarningMB(), warn);
        EXPECT_EQ(m.memoryCriticalMB(), critical);
    }
}

TEST(PerformanceMonitor, LogHeaderSummaryAndAWarningAtEverySample) {
    QTemporaryDir dir;
    PerformanceMonitor m(dir.path(), 8 * GiB);
    m.start();
    m.waitForIdle();
    const QDateTime t0 = QDateTime::currentDateTime();
    // Exactly at a threshold: no warning; a first sample writes the summary at once.
    m.evaluate(2048, 80.0, 100, t0.addSecs(3));
    EXPECT_EQ(m.warningCount(), 0);
    // Above both critical thresholds: two warnings, memory first, counted in the same sample's summary.
    m.evaluate(5000, 150.5, 100, t0.addSecs(40));
    EXPECT_EQ(m.warningCount(), 2);
    // Every sample warns for as long as its condition lasts; 150.0 is "high", not "critical".
    m.evaluate(5000, 150.0, 100, t0.addSecs(43));
    EXPECT_EQ(m.warningCount(), 4);
    m.evaluate(5000, 151, 100, t0.addSecs(101));
    EXPECT_EQ(m.warningCount(), 6);

    const QStringList log = lines(m.logFilePath());
    ASSERT_GE(log.size(), 8);
    EXPECT_TRUE(log[0].endsWith("] === Korvanel Performance Monitor Started ==="));
    EXPECT_TRUE(log[1].contains("] App Version: "));
    EXPECT_TRUE(QFileInfo(m.logFilePath()).fileName().startsWith("korvanel_perf_"));
    const QStringList summaries = log.filter("[PERF] ");
    ASSERT_EQ(summaries.size(), 3);
    EXPECT_TRUE(summaries[0].endsWith("[PERF] uptime=3s mem=2048MB cpu=80.0% disk_free=100GB warnings=0")) << summaries[0].toStdString();
    EXPECT_TRUE(summaries[1].endsWith("warnings=2"));
    const QStringList warnings = log.filter("⚠️ ");
    ASSERT_EQ(warnings.size(), 6);
    EXPECT_TRUE(warnings[0].endsWith("⚠️ 🔴 CRITICAL MEMORY: 5000MB (limit: 4096MB)"));
    EXPECT_TRUE(warnings[1].endsWith("⚠️ 🔴 CRITICAL CPU: 150.5%"));
    EXPECT_TRUE(warnings[2].endsWith("⚠️ 🔴 CRITICAL MEMORY: 5000MB (limit: 4096MB)"));
    EXPECT_TRUE(warnings[3].endsWith("⚠️ 🟡 HIGH CPU: 150.0%"));
}

TEST(PerformanceMonitor, OldLogsArePruned) {
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& [name, days] : {std::pair{"korvanel_perf_old.log", 8}, std::pair{"korvanel_perf_recent.log", 6},
                                     std::pair{"other.log", 30}}) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();
        f.setFileTime(now.addDays(-days), QFileDevice::FileModificationTime);
    }
    EXPECT_EQ(PerformanceMonitor::pruneOldLogs(dir.path(), now), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(QFile::exists(dir.path() + "/korvanel_perf_old.log"));
}

TEST(PerformanceMonitor, ReadsThisProcess) {
    EXPECT_GT(PerformanceMonitor::residentMB(), 1);
    EXPECT_TRUE(PerformanceMonitor::processCpuSeconds().has_value());
}
