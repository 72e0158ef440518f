// What opening a folder sets going in the composed application, on the manual clock: the EXIF of
// the first entries, the thumbnails around the focus and the idle preview prefetch, each at its time.
#include "ComposedApp.h"
#include "RealInput.h"
#include "app/BrowsingView.h"
#include "app/GridStatusBar.h"
#include "app/ToolbarButtonsView.h"
#include "folders/FolderLoader.h"
#include "platform/AppPaths.h"
#include "support/Fixtures.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>

namespace {

QString exifFolder(QTemporaryDir& dir, int count) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(120, 80);
    spec.meta.make = QStringLiteral("Korvanel");
    spec.meta.model = QStringLiteral("K1");
    spec.meta.dateTimeOriginal = QStringLiteral("2026:05:01 10:20:30");
    for (int i = 1; i <= count; ++i)
        EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
    return dir.path();
}

int withExif(PhotoStore& store) {
    int n = 0;
    for (const PhotoItem& p : store.photos())
        if (p.exifData) ++n;
    return n;
}

// Counts the calls of one of the folder loader's hooks (the decision is taken on the main queue,
// when the test clock reaches it: a call that should not come is seen at once).
template <typename... Args>
std::shared_ptr<int> countCalls(std::function<void(Args...)>& hook) {
    auto count = std::make_shared<int>(0);
    hook = [inner = hook, count](Args... args) {
        ++*count;
        if (inner) inner(args...);
    };
    return count;
}

std::shared_ptr<int> countExifBatches(ComposedApp& app) { return countCalls(app.parts.folders().services().batchLoadExif); }

// IMG_0.JPG … IMG_<count-1>.JPG taken in that order, copied so that their file times run the other way.
bool writeTakenInOrder(const QTemporaryDir& dir, int count) {
    const QDateTime base(QDate(2020, 1, 1), QTime(12, 0));
    for (int i = 0; i < count; ++i) {
        Fixtures::JpegSpec spec;
        spec.meta.dateTimeOriginal = QStringLiteral("2026:05:01 10:%1:00").arg(10 + i);
        const QString path = dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i));
        QFile file(path);
        if (!Fixtures::writeJpeg(path, spec) || !file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(base.addSecs(-60 * i), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

}  // namespace

// Nothing is made from the scan; on slow storage the thumbnails wait half a second longer.
TEST(FolderLoadRoad, ExifAtHalfASecondThenTheThumbnailsAroundTheFocusThenTheIdlePreviews) {
    struct Case {
        bool slow;
        double thumbnailsAt;
    };
    for (const Case c : {Case{false, 1.5}, Case{true, 2.0}}) {
        SCOPED_TRACE(c.slow ? "slow storage" : "local disk");
        ManualClock clock;
        ScopedClock scoped(clock);
        QTemporaryDir dir;
        ComposedApp app(QString(), 0);
        FolderLoadServices& hooks = app.parts.folders().services();
        const auto exifBatches = countCalls(hooks.batchLoadExif);
        const auto thumbnailPasses = countCalls(hooks.preloadAllThumbnails);
        const auto fromTheScan = countCalls(hooks.prefetchThumbnails);
        hooks.isSlowDisk = [slow = c.slow](const QString&) { return slow; };
        PhotoStore& store = app.store();
        store.currentFolderIsSlowDisk = c.slow;  // as the probe of the folder open before left it
        ASSERT_TRUE(app.open(exifFolder(dir, 60), 60));
        const int generation = store.idlePrefetchGeneration;

        clock.advanceForTesting(0.45);
        EXPECT_EQ(*exifBatches, 0);
        EXPECT_EQ(withExif(store), 0);
        clock.advanceForTesting(0.1);  // 0.5 s: the first 50 entries of the grid
        EXPECT_EQ(*exifBatches, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return withExif(store) == 50; }, 5000)) << withExif(store);

        clock.advanceForTesting(c.thumbnailsAt - 0.6);  // 0.05 s before the thumbnails
        EXPECT_EQ(*thumbnailPasses, 0);
        clock.advanceForTesting(0.1);
        EXPECT_EQ(*thumbnailPasses, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return store.thumbsTotal() == 60; }, 5000)) << store.thumbsTotal();

        clock.advanceForTesting(2.9 - c.thumbnailsAt);  // 2.95 s
        EXPECT_EQ(store.idlePrefetchGeneration, generation);
        clock.advanceForTesting(0.1);  // 3.0 s: the idle preview prefetch
        EXPECT_EQ(store.idlePrefetchGeneration, generation + 1);
        EXPECT_EQ(withExif(store), 50);
        EXPECT_EQ(*fromTheScan, 0);
    }
}

// The list view reads 200 entries; fast-cull mode reads none and still prewarms thumbnails.
TEST(FolderLoadRoad, ListViewReadsMoreAndFastCullReadsNone) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir list, fast;
    exifFolder(list, 60);
    exifFolder(fast, 60);
    ComposedApp app(QString(), 0);
    const auto exifBatches = countExifBatches(app);
    PhotoStore& store = app.store();
    // The mode is a saved setting: later windows of this process would open in it.
    const auto leaveFastCull = qScopeGuard([&] { store.fastCullingMode = false; });

    store.viewMode = ViewMode::list;
    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(list.path())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.photoCount() == 60 && !store.isLoading(); }, 10000));
    // The half-second timing is the first test's; here only how many are read.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        clock.advanceForTesting(0.1);
        return withExif(store) == 60;
    }, 5000)) << withExif(store);

    store.viewMode = ViewMode::grid;
    store.fastCullingMode = true;
    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(fast.path())}));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return store.folderURL() == fast.path() && store.photoCount() == 60 && !store.isLoading();
    }, 10000));
    // The folder's passes are planned as its list comes in.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const PhotoItem& p : store.photos())
            if (!p.isFolder && !p.isParentFolder && !p.jpgURL.startsWith(fast.path() + QLatin1Char('/'))) return false;
        return true;
    }, 10000));
    const int listBatches = *exifBatches;
    clock.advanceForTesting(0.6);
    clock.advanceForTesting(1.5);
    EXPECT_EQ(*exifBatches, listBatches);
    EXPECT_EQ(withExif(store), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.thumbsTotal() > 0; }, 10000));
}

// The "촬영시간" orders follow the files' modification times, with or without an EXIF date, also
// after the capture times have been read.
TEST(FolderLoadRoad, CaptureTimeOrdersFollowTheFileTimes) {
    QTemporaryDir dir;
    const QDateTime base(QDate(2020, 1, 1), QTime(12, 0));
    struct File {
        QString name;
        QString taken;  // empty: no EXIF date
        int modifiedMinutes;
    };
    const QList<File> files{{QStringLiteral("A.JPG"), QStringLiteral("2026:05:01 10:00:00"), 30},
                            {QStringLiteral("B.JPG"), QStringLiteral("2026:05:01 09:00:00"), 40},
                            {QStringLiteral("C.JPG"), QStringLiteral("2026:05:01 11:00:00"), 10},
                            {QStringLiteral("D.JPG"), QString(), 20}};
    for (const File& f : files) {
        Fixtures::JpegSpec spec;
        spec.meta.dateTimeOriginal = f.taken;
        const QString path = dir.filePath(f.name);
        ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(base.addSecs(60 * f.modifiedMinutes), QFileDevice::FileModificationTime));
    }
    ComposedApp app(QString(), 0);
    app.store().sortMode = SortMode::dateDesc;
    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(dir.path())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 4 && !app.store().isLoading(); }, 10000));
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < 4; ++i) out << QFileInfo(app.shown(i).jpgURL).fileName();
        return out;
    };
    // By capture time the order would be C, A, B, D. The capture times come in just after the
    // first screen.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        int dated = 0;
        for (const PhotoItem& p : app.store().photos()) dated += p.captureDate ? 1 : 0;
        return dated == 3;
    }, 10000));
    EXPECT_EQ(names(), (QStringList{"B.JPG", "A.JPG", "D.JPG", "C.JPG"}));
    app.store().sortMode = SortMode::dateAsc;
    EXPECT_EQ(names(), (QStringList{"C.JPG", "D.JPG", "A.JPG", "B.JPG"}));
}

// The first screen is drawn from the folder scan alone: the list is there while the capture times
// are still being read. When they arrive the "촬영시간" order stays as it is, and so does the
// focus, whatever the user did meanwhile.
TEST(FolderLoadRoad, TheFirstScreenComesBeforeTheCaptureTimesAndTheirArrivalMovesNothing) {
    enum class Meanwhile { clicked, rated, nothing, listed };
    // Listed last: the list mode is a setting the next window would start in.
    for (const Meanwhile meanwhile : {Meanwhile::clicked, Meanwhile::rated, Meanwhile::nothing, Meanwhile::listed}) {
        SCOPED_TRACE(int(meanwhile));
        const bool clicked = meanwhile == Meanwhile::clicked;
        ComposedApp app(QString(), 0);
        QTemporaryDir dir;  // made after the start-up, which reopens the last folder it knew
        constexpr int kFiles = 6;
        ASSERT_TRUE(writeTakenInOrder(dir, kFiles));
        // The capture times are read only when the test lets them.
        std::mutex lock;
        std::condition_variable wake;
        bool open = false;
        app.parts.folders().services().readCaptureDates = [&](const QStringList& paths) {
            std::unique_lock l(lock);
            wake.wait(l, [&] { return open; });
            return FolderLoader::readCaptureDates(paths);
        };
        const auto letGo = qScopeGuard([&] {
            std::lock_guard l(lock);
            open = true;
            wake.notify_all();
        });
        app.store().sortMode = SortMode::dateDesc;
        ASSERT_TRUE(app.open(dir.path(), kFiles));
        auto names = [&] {
            QStringList out;
            for (int i = 0; i < kFiles; ++i) out << QFileInfo(app.shown(i).jpgURL).fileName();
            return out;
        };
        // Newest file first: the file times' order.
        EXPECT_EQ(names().first(), QStringLiteral("IMG_0.JPG"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectedPhotoID() == app.shown(0).id; }, 10000));
        if (clicked) app.clickThumbnail(2);
        if (meanwhile == Meanwhile::rated) app.press(Qt::Key_3);
        const auto backToGrid = qScopeGuard([&] {
            if (meanwhile == Meanwhile::listed)
                QTest::mouseClick(app.window.browsing()->split()->statusBar()->gridModeButton(), Qt::LeftButton);
        });
        if (meanwhile == Meanwhile::listed) {
            QTest::mouseClick(app.window.browsing()->split()->statusBar()->listModeButton(), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().viewMode() == ViewMode::list; }, 10000));
        }
        const QUuid focused = app.shown(clicked ? 2 : 0).id;
        ASSERT_EQ(app.store().selectedPhotoID(), focused);
        if (meanwhile == Meanwhile::rated) ASSERT_EQ(app.shown(0).rating, 3);
        const QStringList before = names();
        {
            std::lock_guard l(lock);
            open = true;
            wake.notify_all();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const PhotoItem& p : app.store().photos())
                if (!p.isFolder && !p.isParentFolder && !p.captureDate) return false;
            return true;
        }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(names(), before);
        EXPECT_EQ(app.store().selectedPhotoID(), focused);
        EXPECT_EQ(app.store().selectedPhotoIDs(), QSet<QUuid>{focused});
    }
}

// Capture times read before the load has picked its focus (a small folder read while the window
// was busy drawing): the focus is still the first photo by file time.
TEST(FolderLoadRoad, CaptureTimesReadBeforeTheFocusIsPickedLeaveItOnTheFirstPhoto) {
    ComposedApp app(QString(), 0);
    QTemporaryDir dir;
    constexpr int kFiles = 4;
    ASSERT_TRUE(writeTakenInOrder(dir, kFiles));
    // The times are read as the list reaches the window, and handed over before it goes on.
    std::mutex lock;
    std::condition_variable wake;
    bool listed = false;
    bool read = false;
    app.parts.folders().services().readCaptureDates = [&](const QStringList& paths) {
        {
            std::unique_lock l(lock);
            wake.wait(l, [&] { return listed; });
        }
        const auto dates = FolderLoader::readCaptureDates(paths);
        std::lock_guard l(lock);
        read = true;
        wake.notify_all();
        return dates;
    };
    QObject::connect(&app.parts.folders(), &FolderLoader::folderLoaded, &app.window, [&] {
        std::unique_lock l(lock);
        listed = true;
        wake.notify_all();
        wake.wait_for(l, std::chrono::seconds(30), [&] { return read; });
    });
    app.store().sortMode = SortMode::dateDesc;
    ASSERT_TRUE(app.open(dir.path(), kFiles));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(app.shown(0).jpgURL).fileName() == QStringLiteral("IMG_0.JPG"); },
                                10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.store().selectedPhotoID() == app.shown(0).id; }, 10000))
        << QFileInfo(app.store().selectedPhoto()->jpgURL).fileName().toStdString();
    EXPECT_EQ(app.store().selectedPhotoIDs(), QSet<QUuid>{app.shown(0).id});
}

// A sub-folder opened from the grid after scrolling its parent fills its cells the way a folder
// opened at launch does: the parent's viewport no longer restricts what the thumbnail loader
// makes (on the manual clock, so nothing else fills the cache meanwhile).
TEST(FolderLoadRoad, ASubFolderOpenedFromTheGridFillsItsCellsAtOnce) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    exifFolder(dir, 20);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    Fixtures::JpegSpec spec;
    spec.size = QSize(160, 120);
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("sub/SUB_%1.JPG").arg(i)), spec));
    ComposedApp app(dir.path(), 20);
    // What the grid's last viewport sync in the parent left behind: its visible files as the
    // loader's wanted set.
    QSet<QString> parentViewport;
    for (const PhotoItem& p : app.store().photos())
        if (!p.isFolder) parentViewport.insert(p.jpgURL);
    ThumbnailLoader::shared().cancelPending(parentViewport);

    int folderRow = -1;
    const QList<PhotoItem> listed = app.store().filteredPhotos();
    for (int r = 0; r < listed.size(); ++r)
        if (listed[r].isFolder && !listed[r].isParentFolder) folderRow = r;
    ASSERT_GE(folderRow, 0);
    app.grid()->flushUpdates();
    QTest::mouseDClick(app.grid()->viewport(), Qt::LeftButton, {}, app.grid()->itemViewportRect(folderRow).center());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return app.store().folderURL() == dir.filePath(QStringLiteral("sub")) && app.store().photoCount() == 6 &&
               !app.store().isLoading();
    }, 10000));
    app.grid()->flushUpdates();
    auto cached = [&] {
        int n = 0;
        for (const PhotoItem& p : app.store().photos())
            if (!p.isFolder && !p.isParentFolder && !ThumbnailCache::shared().get(p.jpgURL).isNull()) ++n;
        return n;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { app.grid()->viewport()->update(); return cached() == 6; }, 5000)) << cached();
}

// What a crash of ours left half-written goes at start (settings, records, the cache index) and
// when a folder is opened; files of the same look that are not ours, or still being written, stay.
// In a photo folder only names with our mark are ours: another program's ".thesis.docx.Xy78Zw.tmp"
// used to go too, and so does our own older unmarked name, which cannot be told from such a file.
// The cache folder is not walked through: what lies deeper there (beside the logs) is left.
TEST(FolderLoadRoad, StaleTemporariesOfOursGoAtStartAndWhenAFolderOpens) {
    QTemporaryDir dir;
    exifFolder(dir, 2);
    const auto make = [](const QString& path, qint64 ageSeconds) {
        EXPECT_TRUE(Fixtures::writeText(path, "half"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    const QStringList stale{dir.filePath(".IMG_1001.xmp.korvanel-Ab3dE9.tmp"), dir.filePath("..korvanel_selection.json.x9Y8z7.tmp"),
                            dir.filePath(".IMG_1002.JPG.korvanel-Q1w2E3.part"), dir.filePath(".korvanel-aB12cD.tmp"),
                            dir.filePath(".IMG_1002.JPG.korvanel-3w5e7r9t1y.part"),  // an older copy's
                            AppPaths::configDir() + "/.defaults.json.AbCdEf.tmp",
                            AppPaths::dataDir() + "/develop/.records.json.AbCdEf.tmp",
                            AppPaths::cacheDir() + "/.thumbnails.index.AbCdEf.tmp"};
    const QStringList kept{dir.filePath(".IMG_1001.xmp.korvanel-Zz9Yy8.tmp"),  // being written now
                           dir.filePath(".thesis.docx.Xy78Zw.tmp"), dir.filePath(".movie.mkv.a1B2c3.part"),
                           dir.filePath(".IMG_1001.xmp.Ab3dE9.tmp"), dir.filePath(".IMG_1002.JPG.Q1w2E3.part"),
                           dir.filePath(".notes.tmp"), dir.filePath("IMG_1001.xmp.korvanel-Ab3dE9.tmp"),
                           dir.filePath(".IMG_1001.xmp.Ab3d.tmp"), dir.filePath(".draft.Ab3dE9.txt"),
                           AppPaths::logDir() + "/.notes.txt.AbCdEf.tmp"};
    for (const QString& f : stale) make(f, 120);
    for (const QString& f : kept) make(f, f.contains("Zz9Yy8") ? 0 : 120);

    ComposedApp app(dir.path(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::none_of(stale.begin(), stale.end(), [](const QString& f) { return QFileInfo::exists(f); });
    }, 20000));
    for (const QString& f : stale) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& f : kept) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

// A temporary of ours too young to go when its folder first opens (the app restarted soon after a
// crash) goes when the folder opens again a minute later.
TEST(FolderLoadRoad, ATemporaryTooYoungAtTheFirstOpeningGoesAtALaterOne) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    QTemporaryDir other;
    ComposedApp app(exifFolder(dir, 2), 2);
    exifFolder(other, 1);
    const QString young = dir.filePath(QStringLiteral(".IMG_1001.xmp.korvanel-Ab3dE9.tmp"));
    ASSERT_TRUE(Fixtures::writeText(young, "half"));
    ASSERT_TRUE(app.open(other.path(), 1));
    ASSERT_TRUE(app.open(dir.path(), 2));  // swept within the minute: not again
    {
        QFile f(young);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    }
    clock.advanceForTesting(61);
    ASSERT_TRUE(app.open(other.path(), 1));
    ASSERT_TRUE(app.open(dir.path(), 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(young); }, 20000));
}

// The "촬영시간" orders go by the files' modification times, also once the capture times (here the
// opposite order, with sub-seconds and a zone) have been read: those are kept to the second as
// written, for the tools that group by them.
TEST(FolderLoadRoad, DateOrdersFollowTheFileTimesNotTheCaptureTimes) {
    QTemporaryDir dir;
    struct Frame {
        const char* name;
        const char* subSeconds;
        int fileDay;  // of March 2024
    };
    const Frame frames[] = {{"A", "00", 3}, {"B", "50", 2}, {"C", "75", 1}};
    for (const Frame& f : frames) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(120, 80);
        spec.meta.dateTimeOriginal = QStringLiteral("2026:05:01 10:20:30");
        spec.meta.exif.insert(QStringLiteral("Exif.Photo.SubSecTimeOriginal"), QString::fromLatin1(f.subSeconds));
        spec.meta.exif.insert(QStringLiteral("Exif.Photo.OffsetTimeOriginal"), QStringLiteral("+09:00"));
        const QString path = dir.filePath(QString::fromLatin1(f.name) + QStringLiteral(".JPG"));
        ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 3, f.fileDay), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    ComposedApp app(dir.path(), 3);
    auto order = [&] {
        QStringList names;
        for (const PhotoItem& p : app.store().filteredPhotos())
            if (!p.isFolder && !p.isParentFolder) names << QFileInfo(p.jpgURL).baseName();
        return names;
    };
    // The capture times arrive from the loader's reader after the listing.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const PhotoItem& p : app.store().photos())
            if (!p.isFolder && !p.isParentFolder && !p.captureDate) return false;
        return true;
    }, 30000));
    for (const PhotoItem& p : app.store().photos()) {
        if (p.isFolder || p.isParentFolder) continue;
        EXPECT_EQ(*p.captureDate, QDateTime(QDate(2026, 5, 1), QTime(10, 20, 30))) << p.jpgURL.toStdString();
        EXPECT_EQ(p.captureDate->timeSpec(), Qt::LocalTime);
    }
    auto* row2 = app.window.findChild<ToolbarRow2Bar*>();
    ASSERT_NE(row2, nullptr);
    const struct {
        const char* item;
        QStringList expected;
    } choices[] = {{"촬영시간 (오래된순)", {"C", "B", "A"}}, {"촬영시간 (최신순)", {"A", "B", "C"}}};
    for (const auto& c : choices) {
        ASSERT_TRUE(RealInput::chooseFromMenuOpenedBy([&] { QTest::mouseClick(row2->sortButton(), Qt::LeftButton); },
                                                      QString::fromUtf8(c.item)))
            << c.item;
        EXPECT_EQ(order(), c.expected) << c.item;
        // The grid draws the first of them first.
        ThumbnailCollectionView* grid = app.grid();
        grid->flushUpdates();
        const QRect first = grid->itemViewportRect(app.rowOfShown(0)), second = grid->itemViewportRect(app.rowOfShown(1));
        EXPECT_TRUE(first.y() < second.y() || (first.y() == second.y() && first.x() < second.x()));
    }
}
