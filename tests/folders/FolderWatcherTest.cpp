#include "folders/FolderWatcherService.h"
#include "platform/AtomicFile.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void touchFolderWatcher(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Drives a watcher on a manual clock: events are read from the kernel by the event loop, the
// debounce moves only when the test advances the clock.
class FolderWatcherTest : public ::testing::Test {
protected:
    FolderWatcherTest() : scoped(clock) {
        watcher.onNewFilesDetected = [this](const QSet<QString>& files) { newFiles.append(files); };
        watcher.onFolderStructureChanged = [this] { ++structureChanges; };
        touchFolderWatcher(dir.filePath("a.jpg"));
        QDir().mkpath(dir.filePath("sub"));
        watcher.startWatching(dir.path());
    }

    // Waits until the watcher has seen the kernel's events (a check is then pending).
    bool eventSeen() { return QTest::qWaitFor([] { return MainQueue::pendingDelayedCountForTesting() > 0; }, 5000); }
    // The kernel queues a watch's events before the write returns: one turn of the event loop
    // reads whatever the write caused.
    static void kernelEventsRead() { QCoreApplication::processEvents(); }
    // Runs the pending check and waits for its result to come back to the main thread.
    void settle() {
        clock.advanceForTesting(watcher.debounceInterval);
        const int before = int(newFiles.size()) + structureChanges;
        (void)QTest::qWaitFor([&] { return int(newFiles.size()) + structureChanges > before; }, 5000);
    }

    ManualClock clock;
    ScopedClock scoped;
    QTemporaryDir dir;
    FolderWatcherService watcher;
    QList<QSet<QString>> newFiles;
    int structureChanges = 0;
};

}  // namespace

TEST_F(FolderWatcherTest, NewFilesAreReportedOnceAfterTheQuietTime) {
    ASSERT_TRUE(watcher.isWatching());
    EXPECT_EQ(watcher.knownFilesForTesting(), QSet<QString>({"a.jpg"}));
    EXPECT_EQ(watcher.knownSubfoldersForTesting(), QSet<QString>({"sub"}));

    touchFolderWatcher(dir.filePath("b.jpg"));
    ASSERT_TRUE(eventSeen());
    clock.advanceForTesting(1.0);
    const int checks = MainQueue::pendingDelayedCountForTesting();
    touchFolderWatcher(dir.filePath("c.CR3"));
    // The second event pushes the check back (the first stays queued, cancelled).
    ASSERT_TRUE(QTest::qWaitFor([&] { return MainQueue::pendingDelayedCountForTesting() > checks; }, 5000));
    clock.advanceForTesting(1.0);
    BackgroundWork::finish();  // whatever fell due has reported
    EXPECT_TRUE(newFiles.isEmpty());

    clock.advanceForTesting(0.5);
    QTRY_COMPARE(newFiles.size(), 1);
    EXPECT_EQ(newFiles[0], QSet<QString>({dir.filePath("b.jpg"), dir.filePath("c.CR3")}));
    EXPECT_EQ(structureChanges, 0);
    EXPECT_EQ(watcher.knownFilesForTesting(), QSet<QString>({"a.jpg", "b.jpg", "c.CR3"}));
}

TEST_F(FolderWatcherTest, RemovalsAndFolderChangesAreStructureChanges) {
    struct Case {
        const char* name;
        std::function<void()> change;
        int structure;
        QSet<QString> added;
    };
    const std::vector<Case> cases = {
        {"file removed", [&] { QFile::remove(dir.filePath("a.jpg")); }, 1, {}},
        {"folder added", [&] { QDir().mkpath(dir.filePath("new")); }, 1, {}},
        {"folder removed", [&] { QDir(dir.filePath("new")).removeRecursively(); }, 1, {}},
        {"file renamed", [&] { touchFolderWatcher(dir.filePath("x.jpg")); QFile::rename(dir.filePath("x.jpg"), dir.filePath("y.jpg")); },
         0, {"y.jpg"}},
        {"rename of a known file", [&] { QFile::rename(dir.filePath("y.jpg"), dir.filePath("z.jpg")); }, 1, {"z.jpg"}},
        {"sidecar added", [&] { touchFolderWatcher(dir.filePath("z.xmp")); }, 0, {"z.xmp"}},
        {"sidecar removed", [&] { QFile::remove(dir.filePath("z.xmp")); }, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newFiles.clear();
        structureChanges = 0;
        c.change();
        ASSERT_TRUE(eventSeen());
        settle();
        BackgroundWork::finish();  // whatever fell due has reported
        EXPECT_EQ(structureChanges, c.structure);
        QSet<QString> expected;
        for (const QString& n : c.added)
            expected.insert(dir.filePath(n));
        EXPECT_EQ(newFiles.isEmpty() ? QSet<QString>() : newFiles[0], expected);
    }
}

TEST_F(FolderWatcherTest, HiddenFilesSubfolderContentsAndOwnChangesStaySilent) {
    // Inside a subfolder: the folder itself is not watched recursively.
    touchFolderWatcher(dir.filePath("sub/inner.jpg"));
    kernelEventsRead();
    EXPECT_EQ(MainQueue::pendingDelayedCountForTesting(), 0);

    touchFolderWatcher(dir.filePath(".hidden.jpg"));
    ASSERT_TRUE(eventSeen());
    clock.advanceForTesting(1.5);
    BackgroundWork::finish();  // whatever fell due has reported
    EXPECT_TRUE(newFiles.isEmpty());
    EXPECT_EQ(structureChanges, 0);

    // The application's own import and deletion.
    touchFolderWatcher(dir.filePath("imported.jpg"));
    QFile::remove(dir.filePath("a.jpg"));
    ASSERT_TRUE(eventSeen());
    watcher.syncBaselineSilently();
    clock.advanceForTesting(2.0);
    BackgroundWork::finish();  // whatever fell due has reported
    EXPECT_TRUE(newFiles.isEmpty());
    EXPECT_EQ(structureChanges, 0);
    EXPECT_EQ(watcher.knownFilesForTesting(), QSet<QString>({"imported.jpg"}));
}

TEST_F(FolderWatcherTest, ANewWatchReplacesTheOldOne) {
    QTemporaryDir second;
    touchFolderWatcher(second.filePath("s.jpg"));
    touchFolderWatcher(dir.filePath("old-pending.jpg"));
    ASSERT_TRUE(eventSeen());
    watcher.startWatching(second.path());
    EXPECT_EQ(watcher.watchedURL(), second.path());
    EXPECT_EQ(watcher.knownFilesForTesting(), QSet<QString>({"s.jpg"}));
    clock.advanceForTesting(2.0);  // the cancelled check of the first folder falls due and does nothing
    BackgroundWork::finish();  // whatever fell due has reported
    EXPECT_TRUE(newFiles.isEmpty());

    touchFolderWatcher(dir.filePath("first-folder.jpg"));
    touchFolderWatcher(second.filePath("t.jpg"));
    ASSERT_TRUE(eventSeen());
    settle();
    BackgroundWork::finish();  // whatever fell due has reported
    ASSERT_EQ(newFiles.size(), 1);
    EXPECT_EQ(newFiles[0], QSet<QString>({second.filePath("t.jpg")}));

    watcher.stopWatching();
    EXPECT_FALSE(watcher.watchedURL().has_value());
    EXPECT_TRUE(watcher.knownFilesForTesting().isEmpty());
    touchFolderWatcher(second.filePath("after-stop.jpg"));
    kernelEventsRead();
    EXPECT_EQ(MainQueue::pendingDelayedCountForTesting(), 0);
}

// A file the application rewrote itself (its metadata) is reported as its own while it is still
// as the application left it; a later change by another program, or no note at all, makes it an
// ordinary rewrite whose picture may have changed.
TEST_F(FolderWatcherTest, OwnRewritesAreToldApartWhileTheFileIsAsItWasLeft) {
    QList<QSet<QString>> rewritten, own;
    watcher.onFilesRewritten = [&](const QSet<QString>& files) { rewritten.append(files); };
    watcher.onOwnFilesRewritten = [&](const QSet<QString>& files) { own.append(files); };
    const auto note = watcher.ownRewriteNote();
    const QString photo = dir.filePath("a.jpg");
    struct Case {
        const char* name;
        bool noted;
        bool changedAfter;
        bool isOwn;
    };
    const Case cases[] = {
        {"own write, untouched since", true, false, true},
        {"own write, then written by another program", true, true, false},
        {"another program's write", false, false, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rewritten.clear();
        own.clear();
        ASSERT_TRUE(AtomicFile::write(photo, QByteArray("version ") + QByteArray::number(++round)).ok());
        if (c.noted) note(photo);
        if (c.changedAfter) {
            QFile f(photo);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("and more");
        }
        ASSERT_TRUE(eventSeen());
        clock.advanceForTesting(watcher.debounceInterval);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rewritten.size() + own.size() > 0; }, 20000));
        EXPECT_EQ(own.value(0), c.isOwn ? QSet<QString>{photo} : QSet<QString>());
        EXPECT_EQ(rewritten.value(0), c.isOwn ? QSet<QString>() : QSet<QString>{photo});
        EXPECT_EQ(newFiles.size(), 0);
        EXPECT_EQ(structureChanges, 0);
    }
}

TEST(FolderWatcher, AFolderThatCannotBeWatchedReportsNothing) {
    FolderWatcherService watcher;
    watcher.startWatching("/nonexistent/korvanel/folder");
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_EQ(watcher.watchedURL(), QString("/nonexistent/korvanel/folder"));
    EXPECT_TRUE(watcher.knownFilesForTesting().isEmpty());
}
