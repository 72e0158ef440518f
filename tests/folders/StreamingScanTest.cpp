#include "folders/FolderScan.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace FileMatchingService;

namespace {

void touchStreamingScan(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Everything a streaming scan reports, in arrival order on the main thread.
struct ScanRun {
    QList<QPair<int, int>> progress;
    QList<QList<PhotoItem>> batches;
    int completions = 0;
    int count = -1;
    bool batchAfterCompletion = false;

    void start(const QString& root, bool slow = false, std::function<bool()> cancelled = [] { return false; }) {
        scanAndMatchStreaming(
            root, true, slow, std::move(cancelled), [this](int f, int t) { progress.append({f, t}); },
            [this](QList<PhotoItem> b) {
                batchAfterCompletion = batchAfterCompletion || completions > 0;
                batches.append(b);
            },
            [this](int n) {
                ++completions;
                count = n;
            });
    }
    bool finish() { return QTest::qWaitFor([this] { return completions > 0; }, 10000); }
    QStringList files() const {
        QStringList out;
        for (const auto& b : batches)
            for (const PhotoItem& p : b)
                out << QFileInfo(p.jpgURL).fileName();
        out.sort();
        return out;
    }
};

}  // namespace

TEST(StreamingScan, RootWithoutSubfoldersIsOneUnit) {
    QTemporaryDir dir;
    touchStreamingScan(dir.filePath("a.jpg"));
    touchStreamingScan(dir.filePath("b.cr2"));
    ScanRun run;
    run.start(dir.path());
    ASSERT_TRUE(run.finish());
    BackgroundWork::finish();  // nothing more comes
    EXPECT_EQ(run.progress, (QList<QPair<int, int>>{{0, 1}}));
    ASSERT_EQ(run.batches.size(), 1);
    EXPECT_EQ(run.files(), QStringList({"a.jpg", "b.cr2"}));
    EXPECT_EQ(run.count, 2);
    EXPECT_EQ(run.completions, 1);
}

TEST(StreamingScan, TreesArriveWholePerUnitWithoutFolderRows) {
    QTemporaryDir dir;
    touchStreamingScan(dir.filePath("root.jpg"));
    for (int i = 0; i < 2000; ++i)
        touchStreamingScan(dir.filePath(QString("big/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'))));
    touchStreamingScan(dir.filePath("small/deeper/x.jpg"));
    touchStreamingScan(dir.filePath(".hidden/secret.jpg"));
    QDir().mkpath(dir.filePath("empty"));

    ScanRun run;
    run.start(dir.path());
    ASSERT_TRUE(run.finish());
    BackgroundWork::finish();  // nothing more comes
    EXPECT_EQ(run.count, 2002);
    EXPECT_FALSE(run.batchAfterCompletion);
    const QStringList files = run.files();
    EXPECT_EQ(files.size(), 2002);
    EXPECT_TRUE(files.contains("x.jpg"));
    EXPECT_FALSE(files.contains("secret.jpg"));
    // The 2,000 entries of one folder are never split over batches.
    bool bigTogether = false;
    for (const auto& b : run.batches) {
        int fromBig = 0;
        for (const PhotoItem& p : b) {
            EXPECT_FALSE(p.isFolder);
            fromBig += QFileInfo(p.jpgURL).path().endsWith("/big");
        }
        EXPECT_TRUE(fromBig == 0 || fromBig == 2000);
        bigTogether = bigTogether || fromBig == 2000;
    }
    EXPECT_TRUE(bigTogether);
    // Three visible subfolders: progress from (0, 3) to (3, 3).
    ASSERT_FALSE(run.progress.isEmpty());
    EXPECT_EQ(run.progress.first(), qMakePair(0, 3));
    EXPECT_TRUE(run.progress.contains(qMakePair(3, 3)));
}

TEST(StreamingScan, EmptyAndCancelledScansCompleteWithZero) {
    QTemporaryDir empty;
    ScanRun none;
    none.start(empty.path());
    ASSERT_TRUE(none.finish());
    EXPECT_TRUE(none.batches.isEmpty());
    EXPECT_EQ(none.count, 0);

    QTemporaryDir dir;
    touchStreamingScan(dir.filePath("a.jpg"));
    touchStreamingScan(dir.filePath("sub/b.jpg"));
    ScanRun cancelled;
    cancelled.start(dir.path(), false, [] { return true; });
    ASSERT_TRUE(cancelled.finish());
    BackgroundWork::finish();  // nothing more comes
    EXPECT_TRUE(cancelled.progress.isEmpty());
    EXPECT_TRUE(cancelled.batches.isEmpty());
    EXPECT_EQ(cancelled.count, 0);

    // Cancelled once the scan is under way: nothing more is delivered and the count is 0.
    std::atomic<bool> stop{false};
    ScanRun later;
    later.start(dir.path(), true, [&stop] { return stop.load(); });
    stop = true;
    ASSERT_TRUE(later.finish());
    BackgroundWork::finish();  // nothing more comes
    EXPECT_TRUE(later.batches.isEmpty());
    EXPECT_EQ(later.count, 0);
    EXPECT_EQ(later.completions, 1);
}

TEST(StreamingScan, TuningBySpeedOfStorage) {
    EXPECT_EQ(streamingTuning(false).batchThreshold, 1600);
    EXPECT_EQ(streamingTuning(false).flushIntervalMs, 700);
    EXPECT_EQ(streamingTuning(false).width, 2);
    EXPECT_EQ(streamingTuning(true).batchThreshold, 1200);
    EXPECT_EQ(streamingTuning(true).flushIntervalMs, 900);
    EXPECT_EQ(streamingTuning(true).width, 1);
}
