#include "folders/FolderLoader.h"

#include "app/QtPrinters.h"
#include "folders/FolderHistory.h"
#include "folders/SandboxBookmarkService.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <archive.h>
#include <archive_entry.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

void touch(const QString& path, qint64 mtime = 0) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    if (mtime) {
        struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        ::utimes(QFile::encodeName(path).constData(), tv);
    }
}

QStringList names(const QList<PhotoItem>& items) {
    QStringList out;
    for (const PhotoItem& p : items)
        out << (p.isParentFolder ? "..": p.isFolder ? "[" + QFileInfo(p.jpgURL).fileName() + "]"
                                                  : QFileInfo(p.jpgURL).fileName());
    return out;
}

// A store with a folder loader on its own settings and a manual clock. Hooks count their calls.
class FolderLoaderTest : public ::testing::Test {
protected:
    FolderLoaderTest() : scoped(clock) {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        FolderLoadServices hooks;
        hooks.applySavedRatings = [this] { ++restores; };
        hooks.preloadAllThumbnails = [this] { ++preloads; };
        hooks.batchLoadExif = [this](int n) { exifBatches << n; };
        hooks.startIdlePreviewPrefetch = [this] { ++prefetches; };
        hooks.clearPreviewCache = [this] { ++previewClears; };
        hooks.isSlowDisk = [](const QString&) { return false; };
        hooks.extractExif = [](const QString&) { return std::optional<ExifData>(); };
        hooks.chooseVolume = [this](const QString& root, const QString& name) {
            panels << root + "|" + name;
            return volumeAnswer;
        };
        loader = std::make_unique<FolderLoader>(hooks);
        StoreServices services;
        services.defaults = defaults.get();
        services.performanceTier = [] { return 1; };
        services.flushRatings = [this] { ++saves; };
        loader->fillStoreServices(services);
        store = std::make_unique<PhotoStore>(services);
        loader->attach(store.get());
        root = dir.filePath("shoot");
        QDir().mkpath(root);
    }
    ~FolderLoaderTest() override {
        // Background steps (last folder, recent list) still write to these settings.
        QThreadPool::globalInstance()->waitForDone();
        store.reset();
        loader.reset();
        SandboxBookmarkService::setDefaults(nullptr);
        QCoreApplication::processEvents();
    }

    // The folder is open and its own list is installed.
    bool loaded(const QString& folder) {
        return QTest::qWaitFor(
            [&] {
                if (store->folderURL.get() != folder)
                    return false;
                for (const PhotoItem& p : store->photos.get())
                    if (!p.isParentFolder && QFileInfo(p.jpgURL).path() == folder)
                        return true;
                return false;
            },
            5000);
    }
    void drain() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    ManualClock clock;
    ScopedClock scoped;
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<FolderLoader> loader;
    std::unique_ptr<PhotoStore> store;
    int saves = 0, restores = 0, preloads = 0, prefetches = 0, previewClears = 0;
    QList<int> exifBatches;
    QStringList panels;
    std::optional<QString> volumeAnswer;
};

}  // namespace

TEST_F(FolderLoaderTest, LoadInstallsTheSortedListFocusAndDeferredJobs) {
    touch(root + "/A.jpg", 1'600'000'000);
    touch(root + "/A.cr2", 1'600'000'000);
    touch(root + "/B.jpg", 1'700'000'000);
    QDir().mkpath(root + "/day2");
    store->sortMode = SortMode::dateDesc;

    loader->loadFolder(root, false);
    EXPECT_EQ(store->folderURL.get(), root);
    EXPECT_EQ(saves, 1);  // the marks of the list on screen are saved first
    EXPECT_EQ(previewClears, 1);
    ASSERT_TRUE(loaded(root));
    // Date order, latest first; folder rows carry the distant past.
    EXPECT_EQ(names(store->photos), QStringList({"B.jpg", "A.jpg", "..", "[day2]"}));
    EXPECT_EQ(restores, 0);
    drain();
    ASSERT_TRUE(store->selectedPhotoID.get().has_value());
    EXPECT_EQ(*store->selectedPhotoID.get(), store->photos->at(0).id);
    EXPECT_EQ(store->folderHistory.get(), QStringList({root}));
    EXPECT_TRUE(loader->folderWatcher().isWatching());

    clock.advanceForTesting(0.5);
    EXPECT_EQ(exifBatches, QList<int>({50}));
    clock.advanceForTesting(1.0);
    EXPECT_EQ(preloads, 1);
    clock.advanceForTesting(1.5);
    EXPECT_EQ(prefetches, 1);

    // The last folder and the recent list are written in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return defaults->string("lastFolderPath") == root; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return defaults->stringArray("recentFolders") == QStringList({root}); }, 5000));

    // A reload with stored marks keeps the focus on the same base name.
    store->selectedPhotoID = store->photos->at(1).id;  // A.jpg (+ A.cr2)
    touch(root + "/C.jpg", 1'800'000'000);
    loader->loadFolder(root, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->photos->size() == 5; }, 5000));
    drain();
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(QFileInfo(store->selectedPhoto()->jpgURL).fileName(), QString("A.jpg"));
}

TEST_F(FolderLoaderTest, TheLastFolderReopensAtTheNextStart) {
    touch(root + "/A.jpg");
    loader->loadFolder(root, false);
    ASSERT_TRUE(loaded(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SandboxBookmarkService::resolveBookmark("lastFolder") == root; }, 5000));
    defaults->synchronize();

    // A second start on the same settings.
    FolderLoader next(loader->services());
    StoreServices services;
    services.defaults = defaults.get();
    services.performanceTier = [] { return 1; };
    next.fillStoreServices(services);
    PhotoStore again(services);
    next.attach(&again);
    const int before = restores;
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.folderURL.get() == root && !again.photos->isEmpty(); }, 5000));
    BackgroundWork::finish();
    EXPECT_EQ(restores, before + 1);  // reopened with its stored marks
}

TEST_F(FolderLoaderTest, ANewerLoadOvertakesAnOlderOne) {
    const QString a = dir.filePath("A"), b = dir.filePath("B");
    touch(a + "/a1.jpg");
    touch(b + "/b1.jpg");
    loader->loadFolder(a, true);
    loader->loadFolder(b, true);
    ASSERT_TRUE(loaded(b));
    BackgroundWork::finish();
    drain();
    EXPECT_EQ(names(store->photos), QStringList({"b1.jpg", ".."}));
    EXPECT_EQ(restores, 1);  // A's apply stage did nothing
    clock.advanceForTesting(5);
    EXPECT_EQ(preloads, 1);
}

TEST_F(FolderLoaderTest, AnUnreadableFolderAsksForItsVolume) {
    const QString card = dir.filePath("media/CARD");
    QDir().mkpath(card);
    const QString wanted = card + "/DCIM/100";  // not there: cannot be read
    loader->loadFolder(wanted, true);
    drain();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels[0], wanted + "|100");  // outside a mount root the folder is its own root
    EXPECT_FALSE(store->folderURL.get().has_value());

    // The user picks the card; the requested folder is still missing, so the card opens.
    touch(card + "/x.jpg");
    volumeAnswer = card;
    loader->loadFolder(wanted, true);
    drain();
    ASSERT_TRUE(loaded(card));
    EXPECT_TRUE(SandboxBookmarkService::resolveBookmark("volume_" + card).has_value());
    EXPECT_EQ(SandboxBookmarkService::resolveBookmark("lastFolder"), card);
}

TEST(FolderLoaderHelpers, VolumeRootsAndParentRows) {
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QString user = QString::fromLocal8Bit(pw->pw_name);
    EXPECT_EQ(FolderLoader::findVolumeRoot("/media/" + user + "/CARD/DCIM/100"), "/media/" + user + "/CARD");
    EXPECT_EQ(FolderLoader::findVolumeRoot("/run/media/" + user + "/CARD"), "/run/media/" + user + "/CARD");
    EXPECT_EQ(FolderLoader::findVolumeRoot("/mnt/CARD/DCIM/100"), QString("/mnt/CARD"));
    EXPECT_EQ(FolderLoader::findVolumeRoot("/mnt/CARD"), QString("/mnt/CARD"));
    EXPECT_EQ(FolderLoader::findVolumeRoot("/home/a/Pictures"), QString("/home/a/Pictures"));

    const QString home = QDir::homePath();
    for (const QString& none : {home, home + "/Desktop", QString("/"), QString("/mnt")})
        EXPECT_FALSE(FolderLoader::parentFolderRow(none).has_value()) << none.toStdString();
    const auto row = FolderLoader::parentFolderRow("/mnt/CARD");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->jpgURL, QString("/mnt"));
    EXPECT_TRUE(row->isFolder && row->isParentFolder);
    EXPECT_EQ(row->jpgFileSize + row->rawFileSize, 0);
    EXPECT_EQ(row->fileModDate, PhotoItem::distantPast());
}

// Where the list goes once its folder is gone: the nearest readable folder above it; the start
// view when only "/" or a folder volumes are mounted in is left.
// The date orders go by the files' modification dates, whatever the capture dates say.
TEST(FolderLoaderHelpers, DateOrdersGoByTheFileDate) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    PhotoItem a, b;
    a.jpgURL = QStringLiteral("/s/A.JPG");
    a.fileModDate = t0;
    a.captureDate = t0.addDays(2);
    b.jpgURL = QStringLiteral("/s/B.JPG");
    b.fileModDate = t0.addSecs(60);
    b.captureDate = t0.addDays(-2);
    for (const auto& [mode, first] : {std::pair{SortMode::dateAsc, "/s/A.JPG"}, std::pair{SortMode::dateDesc, "/s/B.JPG"}}) {
        QList<PhotoItem> items{b, a};
        FolderLoader::sortForLoad(items, mode);
        EXPECT_EQ(items.first().jpgURL, QString::fromLatin1(first));
    }
}

TEST(FolderLoaderHelpers, NearestShownParentOfAGoneFolder) {
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    ASSERT_TRUE(QDir().mkpath(root + "/a/b"));
    const QString mount = FolderLoader::mountPointOf(root);
    EXPECT_TRUE(root.startsWith(mount)) << mount.toStdString();
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QString user = QString::fromLocal8Bit(pw->pw_name);
    const struct {
        QString gone;
        std::optional<QString> shown;
    } cases[] = {
        {root + "/a/b/c", root + "/a/b"},
        {root + "/a/x/y/z", root + "/a"},  // several levels gone
        {root + "/a/b", root + "/a"},      // the folder still there: its parent all the same
        {"/korvanel-gone-folder", std::nullopt},
        {"/mnt/KORVANEL-CARD/DCIM/100", std::nullopt},
        {"/media/" + user + "/KORVANEL-CARD/DCIM", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderLoader::nearestShownParent(c.gone, mount), c.shown) << c.gone.toStdString();
}

TEST_F(FolderLoaderTest, HistoryBackAndForwardRestoreMarksWithoutRecording) {
    QStringList folders;
    for (const char* n : {"A", "B", "C"}) {
        folders << dir.filePath(n);
        touch(folders.last() + "/p.jpg");
    }
    for (const QString& f : folders) {
        loader->loadFolder(f, true);
        ASSERT_TRUE(loaded(f));
    }
    const int restoresBefore = restores;
    loader->navigateBack();
    ASSERT_TRUE(loaded(folders[1]));
    loader->navigateBack();
    ASSERT_TRUE(loaded(folders[0]));
    loader->navigateBack();
    EXPECT_EQ(store->folderHistoryIndex.get(), 0);
    loader->navigateForward();
    ASSERT_TRUE(loaded(folders[1]));
    EXPECT_EQ(store->folderHistory.get(), folders);
    EXPECT_EQ(store->folderHistoryIndex.get(), 1);
    BackgroundWork::finish();
    drain();
    EXPECT_EQ(restores, restoresBefore + 3);  // back, back, forward: each brings the saved marks back
}

TEST_F(FolderLoaderTest, OpenPanelRestoresSavedMarks) {
    const QString folder = dir.filePath("picked");
    touch(folder + "/p.jpg");
    loader->services().chooseFolderToOpen = [folder] { return std::optional<QString>(folder); };
    loader->openFolder();
    ASSERT_TRUE(loaded(folder));
    BackgroundWork::finish();
    drain();
    EXPECT_EQ(restores, 1);
}

TEST_F(FolderLoaderTest, RecursiveLoadListsEveryFolderAndEnds) {
    touch(root + "/top.jpg");
    touch(root + "/100CANON/IMG_0001.JPG");
    touch(root + "/100CANON/IMG_0001.CR3");
    touch(root + "/101CANON/IMG_0001.JPG");
    touch(root + "/.hidden/secret.jpg");
    loader->loadPhotosRecursive(root);
    EXPECT_TRUE(store->isRecursiveMode);
    EXPECT_TRUE(store->isRecursiveScanInProgress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isRecursiveScanInProgress; }, 5000));
    EXPECT_FALSE(store->isLoading);
    EXPECT_EQ(store->loadingStatus.get(), QString());
    QStringList got = names(store->photos);
    EXPECT_EQ(got.takeFirst(), QString(".."));
    got.sort();
    EXPECT_EQ(got, QStringList({"IMG_0001.JPG", "IMG_0001.JPG", "top.jpg"}));
    EXPECT_EQ(store->toastMessage.get(), QString("하위 폴더 포함 3장 로드됨"));
    EXPECT_EQ(store->recursiveScannedFolders.get(),
              QSet<QString>({root, root + "/100CANON", root + "/101CANON"}));
    EXPECT_EQ(restores, 1);  // once, in the final flush
    ASSERT_TRUE(store->selectedPhotoID.get().has_value());
    EXPECT_FALSE(store->selectedPhoto()->isFolder);
}

// A single-folder load or leaving the mode while the tree is scanned: no later batch lands, and
// the loading display does not stay on.
TEST_F(FolderLoaderTest, ASupersededRecursiveScanStopsAndClearsItsDisplay) {
    for (int d = 0; d < 6; ++d)
        for (int i = 0; i < 30; ++i)
            touch(root + QString("/d%1/IMG_%2.jpg").arg(d).arg(i));
    touch(root + "/flat.jpg");

    struct Case {
        const char* name;
        std::function<void()> interrupt;
    };
    const std::vector<Case> cases = {
        {"exit recursive mode", [&] { loader->exitRecursiveMode(); }},
        {"load another folder", [&] { loader->loadFolder(root, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loader->loadPhotosRecursive(root);
        c.interrupt();
        EXPECT_FALSE(store->isRecursiveMode);
        ASSERT_TRUE(QTest::qWaitFor([&] { return names(store->photos).contains("flat.jpg"); }, 5000));
        BackgroundWork::finish();  // the old scan has ended: any batch of it would have landed
        drain();
        EXPECT_FALSE(store->isRecursiveMode);
        EXPECT_FALSE(store->isLoading);
        EXPECT_FALSE(store->isRecursiveScanInProgress);
        QStringList got = names(store->photos);
        got.sort();
        EXPECT_EQ(got.size(), 8) << got.join(",").toStdString();  // flat list: .., 6 folders, flat.jpg
        EXPECT_TRUE(got.contains("flat.jpg"));
    }
}

TEST_F(FolderLoaderTest, AggregatedLoadMergesNewestFirstAndCanBeSuperseded) {
    const QString a = dir.filePath("A"), b = dir.filePath("B"), c = dir.filePath("C");
    touch(a + "/a_old.jpg", 1'500'000'000);
    touch(a + "/a_new.jpg", 1'900'000'000);
    touch(a + "/sub/ignored.jpg");
    touch(b + "/b_same.jpg", 1'600'000'000);
    touch(a + "/a_same.jpg", 1'600'000'000);
    touch(c + "/c.jpg");

    loader->loadFoldersAggregated({});
    EXPECT_EQ(store->loadingStatus.get(), QString());

    loader->loadFoldersAggregated({a, b});
    EXPECT_TRUE(store->isLoading);
    EXPECT_EQ(store->loadingStatus.get(), QString("2개 폴더 일괄 열기..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isLoading; }, 5000));
    EXPECT_EQ(names(store->photos), QStringList({"a_new.jpg", "a_same.jpg", "b_same.jpg", "a_old.jpg"}));
    EXPECT_EQ(store->folderURL.get(), a);
    EXPECT_FALSE(store->isRecursiveMode);
    EXPECT_EQ(store->toastMessage.get(), QString("📂 2개 폴더 합쳐 4장 표시"));
    EXPECT_EQ(store->selectedPhoto()->jpgURL, a + "/a_new.jpg");
    EXPECT_EQ(restores, 1);

    // A newer single-folder load wins over an aggregated load still gathering.
    loader->loadFoldersAggregated({a, b});
    loader->loadFolder(c, true);
    ASSERT_TRUE(loaded(c));
    BackgroundWork::finish();
    drain();
    EXPECT_EQ(names(store->photos), QStringList({"c.jpg", ".."}));
    EXPECT_EQ(store->folderURL.get(), c);
    EXPECT_FALSE(store->isLoading);
}

TEST_F(FolderLoaderTest, IntakeAppendsNewFilesAndJoinsAJpegToItsRaw) {
    touch(root + "/A.jpg");
    loader->loadFolder(root, true);
    ASSERT_TRUE(loaded(root));
    drain();

    touch(root + "/B.CR3");
    loader->handleNewFiles({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->photos->size() == 3; }, 5000));
    const PhotoItem raw = store->photos->last();
    EXPECT_EQ(raw.rawURL, raw.jpgURL);
    store->updatePhoto(raw.id, [](PhotoItem& p) { p.rating = 4; });

    // The JPEG of B arrives later: the RAW entry becomes the pair and keeps its id and rating.
    touch(root + "/B.JPG");
    touch(root + "/C.mov");
    loader->handleNewFiles({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->photos->size() == 4; }, 5000));
    const auto pos = store->idx(raw.id);
    ASSERT_TRUE(pos.has_value());
    const PhotoItem pair = store->photos->at(*pos);
    EXPECT_EQ(pair.jpgURL, root + "/B.JPG");
    EXPECT_EQ(pair.rawURL, root + "/B.CR3");
    EXPECT_EQ(pair.rating, 4);
    EXPECT_EQ(QFileInfo(store->photos->last().jpgURL).fileName(), QString("C.mov"));

    // Nothing new: nothing changes.
    const int version = store->photosVersion;
    loader->handleNewFiles({});
    BackgroundWork::finish();
    drain();
    EXPECT_EQ(store->photosVersion.get(), version);
}

TEST_F(FolderLoaderTest, StructureChangesReloadAfterTheirPause) {
    touch(root + "/A.jpg");
    loader->loadFolder(root, false);
    ASSERT_TRUE(loaded(root));
    const int before = restores;
    touch(root + "/B.jpg");
    loader->folderWatcher().onFolderStructureChanged();
    loader->folderWatcher().onFolderStructureChanged();
    clock.advanceForTesting(1.9);
    BackgroundWork::finish();
    EXPECT_EQ(store->photos->size(), 2);
    clock.advanceForTesting(0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->photos->size() == 3; }, 5000));
    drain();
    EXPECT_EQ(restores, before + 1);  // one reload, with stored marks

    store->isFolderWatchingEnabled = false;
    loader->folderWatcher().onFolderStructureChanged();
    clock.advanceForTesting(3);
    EXPECT_FALSE(store->folderReloadWork.isPending());
}

TEST_F(FolderLoaderTest, ArchivesOpenIntoTheirOwnFolder) {
    auto writeZip = [](const QString& file, const QByteArray& entry) {
        archive* a = archive_write_new();
        archive_write_set_format_zip(a);
        archive_write_open_filename(a, QFile::encodeName(file).constData());
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, entry.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 1);
        archive_write_header(a, e);
        archive_write_data(a, "x", 1);
        archive_entry_free(e);
        archive_write_close(a);
        archive_write_free(a);
    };
    writeZip(dir.filePath("one.zip"), "sub/one.jpg");
    writeZip(dir.filePath("two.zip"), "two.jpg");

    loader->openZipFile(dir.filePath("one.zip"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->zipTempDir.has_value() && store->folderURL.get() == *store->zipTempDir && store->photos->size() >= 2; }, 5000));
    const QString first = *store->zipTempDir;
    EXPECT_FALSE(store->isLoading);
    EXPECT_TRUE(names(store->photos).contains("[sub]"));

    loader->openZipFile(dir.filePath("two.zip"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->zipTempDir != first && store->zipTempDir.has_value(); }, 5000));
    EXPECT_FALSE(QFileInfo::exists(first));
    ASSERT_TRUE(loaded(*store->zipTempDir));

    // Not an archive: nothing changes.
    const auto open = store->folderURL.get();
    touch(dir.filePath("bad.zip"));
    loader->openZipFile(dir.filePath("bad.zip"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isLoading; }, 5000));
    BackgroundWork::finish();
    EXPECT_EQ(store->folderURL.get(), open);
    EXPECT_TRUE(QFileInfo::exists(*store->zipTempDir));
}

TEST(FolderLoaderHelpers, IntakePlan) {
    auto item = [](const QString& jpg, std::optional<QString> raw = std::nullopt) {
        PhotoItem p;
        p.jpgURL = jpg;
        p.rawURL = raw;
        return p;
    };
    const QList<PhotoItem> current = {item("/f/A.jpg"), item("/f/B.cr2", "/f/B.cr2"), item("/f/C.cr2", "/f/C.cr2"),
                                      item("/f/E.jpg")};
    const QList<PhotoItem> scanned = {item("/f/A.jpg"), item("/f/B.jpg", "/f/B.cr2"), item("/f/C.jpg"),
                                      item("/f/D.jpg"), item("/f/D.png"), item("/f/E.jpg", "/f/E.cr2")};
    const auto plan = FolderLoader::planIntake(current, scanned);
    ASSERT_EQ(plan.upgraded.size(), 2);
    EXPECT_EQ(plan.upgraded[0].first, 1);
    EXPECT_EQ(plan.upgraded[0].second.id, current[1].id);
    EXPECT_EQ(plan.upgraded[0].second.jpgURL, QString("/f/B.jpg"));
    // A RAW copied in beside a JPEG listed alone joins it.
    EXPECT_EQ(plan.upgraded[1].first, 3);
    EXPECT_EQ(plan.upgraded[1].second.id, current[3].id);
    EXPECT_EQ(plan.upgraded[1].second.jpgURL, QString("/f/E.jpg"));
    EXPECT_EQ(plan.upgraded[1].second.rawURL, std::optional<QString>("/f/E.cr2"));
    // Entries are told apart by their files: C.jpg without C.cr2 as its RAW is not C's partner, and
    // D.png (listed beside D.jpg when the scan found it a namesake) is an entry of its own.
    ASSERT_EQ(plan.added.size(), 3);
    EXPECT_EQ(plan.added[0].jpgURL, QString("/f/C.jpg"));
    EXPECT_EQ(plan.added[1].jpgURL, QString("/f/D.jpg"));
    EXPECT_EQ(plan.added[2].jpgURL, QString("/f/D.png"));
}
