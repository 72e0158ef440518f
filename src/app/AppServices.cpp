#include "app/AppServices.h"

#include "app/BackgroundHooks.h"
#include "app/ShellActions.h"
#include "app/ShellSlots.h"
#include "app/ShellTexts.h"
#include "app/SkippedNames.h"
#include "app/ToolSheets.h"
#include "fileops/BatchRename.h"
#include "fileops/ClientCommentIndex.h"
#include "fileops/DeleteSound.h"
#include "fileops/FileConflictResolver.h"
#include "fileops/PhotoImport.h"
#include "fileops/PhotoRemoval.h"
#include "learning/SelectionEventStore.h"
#include "folder-browser/FolderBrowserView.h"
#include "metadata/SidebarPanels.h"
#include "browser/ThumbnailGridView.h"
#include "grid/FolderPreviewCache.h"
#include "grid/GridActions.h"
#include "grid/ThumbnailCollectionView.h"
#include "folders/FolderLoader.h"
#include "folders/FolderScan.h"
#include "model/AppLogger.h"
#include "fileops/PhotoMove.h"
#include "model/MarksKey.h"
#include "model/SidecarFiles.h"
#include "model/MemoryGuardService.h"
#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewLoadingPolicy.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "model/ExifService.h"
#include "model/FileMatchingService.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "preview/PhotoPreviewView.h"
#include "selection/CullingUndo.h"
#include "settings/PerformanceProfilePicker.h"
#include "selection/KorvanelFileDialog.h"
#include "selection/KorvanelFileService.h"
#include "selection/KeepMarksDialog.h"
#include "selection/RatingOperations.h"
#include "selection/SelectionBackupFile.h"
#include "selection/SelectionBackupImportDialog.h"
#include "selection/MarksCarry.h"
#include "selection/StoredMarks.h"
#include "selection/RatingsRestore.h"
#include "selection/RatingsSaver.h"
#include "selection/XMPService.h"
#include "store/PhotoStore.h"
#include "tether/TetherComingSoonView.h"
#include "thumbnails/CacheSweeper.h"
#include "thumbnails/InitialPreviewGenerator.h"
#include "thumbnails/SelectionIdleWork.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/ThumbnailPrewarm.h"
#include "store/LastingMessage.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

// What becomes of marks the photographer made that an import would change: asked over the window
// in front (the main window, or the settings window the backup import was started from).
RatingOperations::Existing askExisting(const QString& title, int count) {
    return KeepMarksDialog::ask(QApplication::activeWindow(), title, count);
}

// The preview cache as the thumbnail area's background passes see it.
PreviewCachePort previewCachePort() {
    PreviewCachePort port;
    port.cacheKey = [](const QString& item, int resolution, const QString& source) {
        return PreviewLoadingPolicy::cacheKey(item, resolution, source);
    };
    port.get = [](const QString& key) { return PreviewImageCache::shared().get(key); };
    port.memoryContains = [](const QString& key) { return PreviewImageCache::shared().memoryContains(key); };
    port.diskFileExists = [](const QString& key) { return PreviewImageCache::shared().diskFileExists(key); };
    port.mark = [] { return PreviewImageCache::shared().mark(); };
    port.set = [](const QString& key, const QImage& image, quint64 madeAfter) {
        PreviewImageCache::shared().set(key, image, madeAfter);
    };
    port.maxBytes = [] { return PreviewImageCache::shared().maxBytes(); };
    port.loadOptimized = [](const QString& url, double maxPixel) {
        // The preview then knows the photo's own size when it takes this image from the cache.
        PreviewPipeline::rememberDimensions(url);
        return PreviewPipeline::shared().decode(url, maxPixel);
    };
    port.optimalPreviewSize = [] { return PreviewImageCache::screenStageLongEdge(); };
    return port;
}

// Calls `then` once no marks save is running (the one just started included).
void whenMarksSaved(RatingsSaver* saver, std::function<void()> then) {
    if (!saver->isSaveInflight()) {
        then();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(saver, &RatingsSaver::saveFinished, saver, [saver, then, connection] {
        // After the notice the saver may start a queued follow-up job: look once it has.
        MainQueue::async(saver, [saver, then, connection] {
            if (!*connection || saver->isSaveInflight())
                return;
            QObject::disconnect(*connection);
            *connection = QMetaObject::Connection();
            then();
        });
    });
}

// What the person is told about files the application could not save, read or show in full.
// The observers go with the store.
void showStorageMessages(PhotoStore& store) {
    // A "<base>.xmp" beside photos of one name that nothing tells apart is left alone: the
    // photographer learns why its marks show on neither.
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(FileMatchingService::untoldSidecarsNotification), Delivery::MainThread,
        [&store](const Notification& n) {
            if (store.folderURL.get() != n.object.toString()) return;
            const QStringList sidecars = n.userInfo.value(QStringLiteral("sidecars")).toStringList();
            const QStringList photos = n.userInfo.value(QStringLiteral("photos")).toStringList();
            if (sidecars.isEmpty()) return;
            QString message = QStringLiteral("이름이 같은 사진(%1) 중 어느 사진의 XMP인지 알 수 없어 %2의 별점과 라벨을 보여 주지도 고치지도 않습니다")
                                  .arg(photos.value(0), QFileInfo(sidecars.first()).fileName());
            if (sidecars.size() > 1) message += QStringLiteral(" (외 %1개)").arg(sidecars.size() - 1);
            AppLogger::log(LogCategory::rating, message + QStringLiteral(": ") + sidecars.join(QStringLiteral(", ")));
            store.showToastMessage(message);
        },
        &store);
    // Said once while the disk stays full (the writer announces it once until a save succeeds).
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(AtomicFile::diskFullNotification), Delivery::MainThread,
        [&store](const Notification&) { store.showToastMessage(AtomicFile::diskFullMessage()); }, &store);
    // A damaged ledger, or something that is no ledger in its place, is kept aside and a new one
    // starts; said once, when it happens.
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(SelectionEventStore::setAsideNotification), Delivery::MainThread,
        [&store](const Notification& n) {
            const QString aside = QFileInfo(n.object.toString()).fileName();
            const bool unopenable = n.userInfo.value(QStringLiteral("unopenable")).toBool();
            AppLogger::log(LogCategory::error, QStringLiteral("Selection ledger was %1; kept as ")
                                                       .arg(unopenable ? QStringLiteral("not a database file") : QStringLiteral("damaged")) +
                                                   n.object.toString());
            store.showToastMessage((unopenable ? QStringLiteral("⚠️ 셀렉 학습 기록 파일을 열 수 없어 %1(으)로 보관하고 새 기록을 시작합니다")
                                               : QStringLiteral("⚠️ 셀렉 학습 기록 파일이 손상되어 %1(으)로 보관하고 새 기록을 시작합니다"))
                                       .arg(aside));
        },
        &store);
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(SelectionEventStore::unusableNotification), Delivery::MainThread,
        [&store](const Notification& n) {
            AppLogger::log(LogCategory::error, QStringLiteral("Selection ledger cannot be opened: ") + n.object.toString());
            store.showToastMessage(QStringLiteral("⚠️ 셀렉 학습 기록 파일을 열 수 없어 이번 셀렉은 학습에 기록되지 않습니다: %1")
                                       .arg(n.object.toString()));
        },
        &store);
    // Said when a folder's scan finds them, not again at each rescan that finds the same.
    QObject::connect(&SkippedNames::of(store), &SkippedNames::scanned, &store,
                     [&store](const QString&, const FileMatchingService::SkippedEntries& skipped, int previous) {
                         if (skipped.total() > 0 && skipped.total() != previous)
                             store.showToastMessage(ShellTexts::skippedNamesText(skipped));
                     });
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(PreviewNotifications::decodeBounded), Delivery::MainThread,
        [&store](const Notification& n) {
            const QVariantMap& u = n.userInfo;
            store.showToastMessage(QStringLiteral("%1×%2 사진이라 %3×%4로 줄여서 표시합니다")
                                       .arg(u.value(QStringLiteral("width")).toInt())
                                       .arg(u.value(QStringLiteral("height")).toInt())
                                       .arg(u.value(QStringLiteral("shownWidth")).toInt())
                                       .arg(u.value(QStringLiteral("shownHeight")).toInt()));
        },
        &store);
}

}  // namespace

void AppServices::fillStoreServices(StoreServices& services) {
    services.setThumbnailLoaderConcurrency = [](int n) {
        if (n <= 1)
            ThumbnailLoader::shared().throttle();
        else
            ThumbnailLoader::shared().unthrottle();
    };
    services.thumbnailLoaderNormalConcurrency = [] { return ThumbnailLoader::shared().normalConcurrency(); };
    services.trimPreviewCache = [](double ratio) { PreviewImageCache::shared().trimOldest(ratio); };
    services.notifyCacheSweeperActivity = [] { CacheSweeper::shared().notifyActivity(); };
    services.startMemoryGuard = [] {
        PreviewImageCache::shared();  // registers its release handlers before the first check
        MemoryGuardService::shared().start();
    };
}

AppServices::AppServices(PhotoStore& store, FolderLoader& folders) : store_(store) {
    saver_ = std::make_unique<RatingsSaver>(store);
    showStorageMessages(store);
    restore_ = std::make_unique<RatingsRestore>(store, saver_.get());
    // An undone move or paste changed what folders hold: their cells are worked out again.
    store.services().undo = [&store] {
        CullingUndo::undo(store, {.clearFolderPreviewCache = [] { FolderPreviewCache::shared().removeAll(); },
                                  .moveFolderAcrossDisks = &FileConflictResolver::Files::moveItem,
                                  .filesIn = [](const QString& path) { return PhotoImport::itemCount({path}); }});
    };
    SelectionBackupImport::applyPostedSelections(
        store, [](int count) { return askExisting(QStringLiteral("셀렉 백업 가져오기"), count); });
    // Every mark of the store operations goes into the culling ledger.
    SelectionEventRecorder::install(&SelectionEventStore::shared());
    // Its rows are on disk once the application quits, not only when the process ends.
    static const bool flushesOnQuit = bool(QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        SelectionEventStore::shared().flush();
    }));
    (void)flushesOnQuit;

    SelectionIdleWork::Parts parts;
    parts.previews = previewCachePort();
    idleWork_ = std::make_unique<SelectionIdleWork>(store, parts);
    idleWork_->installHooks();

    CacheSweeper& sweeper = CacheSweeper::shared();
    sweeper.deps().previews = previewCachePort();
    // Asked while the sweep plan is made, on the main thread. The providers that sweep threads
    // ask come from the main window's background hooks (fillActions), which publish atomics.
    sweeper.selectedURLProvider = [&store]() -> std::optional<QString> {
        if (const auto item = store.selectedPhoto())
            return item->jpgURL;
        return std::nullopt;
    };

    GridActions& grid = GridActions::shared();
    grid.notifySweeperActivity = [] { CacheSweeper::shared().notifyActivity(); };

    FolderLoadServices& hooks = folders.services();
    RatingsRestore* restore = restore_.get();
    SelectionIdleWork* idle = idleWork_.get();
    hooks.applySavedRatings = [restore] { restore->applySavedRatings(); };
    hooks.applySavedRatingsTo = [restore](const QSet<QUuid>& ids) { restore->applySavedRatings(ids); };
    RatingsSaver* saver = saver_.get();
    hooks.sidecarsChanged = [saver](const QSet<QString>& paths) { saver->checkSidecars(paths); };
    hooks.recordNames = {QString::fromLatin1(SelectionBackupFile::fileName)};
    hooks.recordsChanged = [saver](const QSet<QString>& paths) {
        for (const QString& path : paths) saver->checkSelectionFile(QFileInfo(path).absolutePath());
    };
    hooks.baseNamesChanged = [&store](const QList<FolderLoadServices::BaseNameChange>& changed) {
        QList<MarksCarry::Carry> carries;
        // Each sidecar `from` holds that is not the owner `to`'s goes to the file name of `photo`.
        const auto handOver = [](const SidecarFiles::Owner& from, const SidecarFiles::Owner& to, const QString& photo) {
            for (const QString& sidecar : SidecarFiles::existing(from)) {
                if (SidecarFiles::belongsTo(sidecar, to)) continue;
                const QString target = SidecarFiles::follow(sidecar, from.file, photo, true);
                if (QFileInfo::exists(target) || QFileInfo(target).isSymLink() || !PhotoMove::moveFileNoReplace(sidecar, target)) continue;
                // What was read of the photos of that name came from the file that moved.
                ExifService::invalidateSidecar(sidecar);
                ExifService::invalidateSidecar(target);
            }
        };
        for (const auto& [was, now, leftBy] : changed) {
            const QFileInfo file(now.jpgURL);
            const QString folder = file.absolutePath();
            const QString base = file.completeBaseName();
            const bool video = now.isVideoFile();
            const std::optional<QString> raw = now.rawURL && *now.rawURL != now.jpgURL ? now.rawURL : std::nullopt;
            const bool taken = video ? SidecarFiles::ownerOnDisk(now.jpgURL).baseTaken : now.sharesBaseName;
            if (!taken) {
                // Its namesake left. A clip: the photo's key loses the photo's marks (the clip alone
                // would read it, and so would the next photo of that name); the clip keeps its own
                // under its own key. A photo takes its marks to the base name, and the sidecar the
                // photo that left kept under it takes that photo's file name, for a photo of that
                // name to find.
                carries.append(video ? MarksCarry::Carry{folder, base, folder, MarksKey::of(now), MarksCarry::marksOf(was), true}
                                     : MarksCarry::Carry{folder, MarksKey::of(was), folder, MarksKey::of(now),
                                                         MarksCarry::marksOf(was), true});
                if (!video && !leftBy.isEmpty())
                    handOver({now.jpgURL, raw, false}, {now.jpgURL, std::nullopt, true}, leftBy);
                continue;
            }
            // Another file took its base name: its marks and its "<base>.xmp" go to its file's
            // name, so that the newcomer starts with neither.
            if (!video)
                carries.append({folder, MarksKey::of(was), folder, MarksKey::of(now), MarksCarry::marksOf(was), true});
            const std::optional<QString> wasRaw = was.rawURL && *was.rawURL != was.jpgURL ? was.rawURL : std::nullopt;
            handOver({was.jpgURL, wasRaw, false}, {now.jpgURL, std::nullopt, true}, now.jpgURL);
        }
        MarksCarry::carry(carries, store.defaults());
    };
    hooks.namesakeHints = [&store](const QString& folder) {
        FileMatchingService::ScanOptions::Namesakes out;
        const StoredMarks::Folder stored = StoredMarks::forFolder(StoredMarks::readDefaults(store.defaults()), folder);
        const auto add = [&out](const auto& marks) {
            for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
                // A photo's key with an extension is the file name it went by.
                const auto kind = FileMatchingService::kindOfFile(it.key());
                if (kind != FileMatchingService::FileKind::other && kind != FileMatchingService::FileKind::video)
                    out.ownNames.insert(it.key());
            }
        };
        add(stored.marks.ratings);
        add(stored.marks.spPicks);
        add(stored.marks.colorLabels);
        if (stored.savedAt) out.savedAtMs = stored.savedAt->toMSecsSinceEpoch();
        return out;
    };
    hooks.followRenamedFiles = [&store](const QList<QPair<QString, QString>>& renamed) {
        QList<RenameRecord> records;
        for (const auto& [from, to] : renamed)
            records.append({from, to});
        BatchRename::followRenamesOnDisk(store, records, BatchRename::defaultHooks());
    };
    hooks.cancelThumbnailWork = [] {
        ThumbnailLoader::shared().cancelAll();
        ThumbnailLoader::shared().clearBackground();
        // The wanted set is the previous folder's viewport: left in place it would turn away
        // every thumbnail the new folder's grid asks for until the prewarm came round.
        ThumbnailLoader::shared().setActiveURLs({});
    };
    hooks.cancelPendingThumbnails = [] {
        ThumbnailLoader::shared().cancelPending();
        ThumbnailLoader::shared().bumpGeneration();
    };
    hooks.optimizeThumbnailsForPath = [](const QString& path) {
        ThumbnailLoader::shared().optimizeForPath(path);
        return ThumbnailLoader::shared().isSlowDisk();
    };
    // What follows a folder load; the loader times each step and skips them where it must.
    hooks.batchLoadExif = [idle](int count) { idle->exif().batchLoadExif(count); };
    hooks.preloadAllThumbnails = [idle] { idle->prewarm().preloadAllThumbnails(); };
    // As the folder's pass would, on the loader's background lane: the photos the first screen
    // shows into memory too, the rest onto disk. Slow storage is left to the folder's own pass.
    hooks.prefetchThumbnails = [](const QStringList& photos, std::function<bool()> wanted) {
        ThumbnailLoader& loader = ThumbnailLoader::shared();
        if (loader.isSlowDisk()) return;
        const int inMemory = ThumbnailPrewarm::halfWidth(false, false, false);
        loader.setBackgroundWidth(loader.normalConcurrency());
        for (qsizetype i = 0; i < photos.size(); ++i)
            loader.inBackground([&loader, wanted, path = photos.at(i), keep = i < inMemory] {
                if (wanted()) loader.generateThumbnailSync(path, keep);
            });
    };
    hooks.startIdlePreviewPrefetch = [idle] { idle->idlePreviews().startIdlePreviewPrefetch(); };
    // Files that appeared while the folder is open: made at once, ahead of the folder's own pass
    // but after what a view asked for, into memory (they are about to be shown) and the disk cache.
    hooks.requestThumbnail = [](const QString& path) {
        ThumbnailLoader& loader = ThumbnailLoader::shared();
        loader.inBackground([&loader, path] { loader.generateThumbnailSync(path); }, true);
    };
    hooks.forgetChangedThumbnails = [](const QStringList& paths) { ThumbnailLoader::shared().forgetChangedFiles(paths); };
    hooks.cancelInitialPreviews = [] { InitialPreviewGenerator::shared().cancel(); };
    hooks.setCacheSweeperRecursiveMode = [](bool active) { CacheSweeper::shared().recursiveModeActive = active; };
    hooks.cancelCacheSweeper = [] { CacheSweeper::shared().cancel(); };
    hooks.clearPreviewCache = [] { PreviewImageCache::shared().clearCache(); };
    hooks.forgetFileCaches = [](const QString& path) {
        ThumbnailCache::shared().remove(path);
        DiskThumbnailCache::shared().invalidate(path);
        purgePreviewCaches(path);
        ExifService::invalidate(path);
        BrokenFiles::shared().forget(path);
        // The views that show the file (preview, grid cells, multi-preview) load it again.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(PreviewNotifications::rotationInvalidate), path);
    };

    // Metadata written into a photo by the application leaves its picture as it was: the watcher
    // is told the write is ours and the disk thumbnail follows the file's new time and size.
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(XMPService::photoMetadataWrittenNotification), Delivery::Direct,
        [note = folders.folderWatcher().ownRewriteNote()](const Notification& n) {
            const QString path = n.object.toString();
            note(path);
            DiskThumbnailCache::shared().followRewrite(path, n.userInfo.value(QStringLiteral("previousModified")).toDateTime(),
                                                       n.userInfo.value(QStringLiteral("previousSize")).toLongLong());
        },
        &store);

    // A batch rename moves files only once the marks are written under the old names.
    BatchRename::Hooks& rename = BatchRename::defaultHooks();
    rename.purgePreviews = &AppServices::purgePreviewCaches;
    rename.saveMarksNow = [saver = saver_.get()](std::function<void()> then) {
        saver->flush();
        whenMarksSaved(saver, std::move(then));
    };

    // Before an eject the open folder's readers and writers let go of the volume; pending marks
    // are written first.
    FolderBrowserView::sharedHooks().stopFolderWork = [saver = saver_.get(), &folders] {
        saver->flushAndWait();
        ThumbnailLoader::shared().cancelAll();
        InitialPreviewGenerator::shared().cancel();
        CacheSweeper::shared().cancel();
        folders.folderWatcher().stopWatching();
    };
    FolderBrowserView::sharedHooks().resumeFolderWork = [&store, &folders] {
        if (const auto open = store.folderURL.get()) {
            if (store.isFolderWatchingEnabled)
                folders.folderWatcher().startWatching(*open);
            else
                folders.folderWatcher().startWatchingPresence(*open);
        }
    };
}

bool AppServices::marksSettled() const {
    return !restore_->isBusy() && !saver_->isSaveInflight() && !saver_->hasUnsavedRequest();
}

quint64 AppServices::marksSavedThrough() const { return saver_->savedThrough(); }

bool AppServices::thumbnailsWorking() const { return idleWork_->prewarm().isWorking(); }

AppServices::~AppServices() {
    BatchRename::defaultHooks() = BatchRename::Hooks();
    FolderBrowserView::sharedHooks().stopFolderWork = nullptr;
    FolderBrowserView::sharedHooks().resumeFolderWork = nullptr;
    if (saver_)
        saver_->flushAndWait();
}

void AppServices::fillActions(ShellActions& actions) {
    PhotoStore& store = store_;
    RatingsSaver* saver = saver_.get();

    // The idle-time cache sweeper follows the open folder and the store's busy states.
    BackgroundServices& background = actions.background;
    background.installSweeperProviders = [](const SweeperProviders& p) {
        CacheSweeper& sweeper = CacheSweeper::shared();
        sweeper.isSlowDiskProvider = p.isSlowDiskProvider;
        sweeper.isBusyProvider = p.isBusyProvider;
        sweeper.isScrollingProvider = p.isScrollingProvider;
        sweeper.isRecursiveScanProvider = p.isRecursiveScanProvider;
        sweeper.isRecursiveModeProvider = p.isRecursiveModeProvider;
        sweeper.aggressiveModeProvider = p.aggressiveModeProvider;
        sweeper.resolveDecodeURLProvider = p.resolveDecodeURLProvider;
    };
    background.notifySweeperActivity = [] { CacheSweeper::shared().notifyActivity(); };
    background.cancelSweeper = [] { CacheSweeper::shared().cancel(); };
    background.prepareSweeperForFolder = [](const QString& folder, const QStringList& files) {
        CacheSweeper::shared().prepareForFolder(folder, files);
    };
    background.isSlowDisk = [] { return ThumbnailLoader::shared().isSlowDisk(); };
    background.isGridScrolling = [] { return ThumbnailCollectionView::isGridScrolling(); };
    // The sweeper decodes and keys previews by the same source as the preview itself.
    background.previewSourceURL = [](const PhotoItem& item) { return PreviewLoadingPolicy::previewSourceURL(item); };
    actions.exportSelection = [&store](const QString& folderName) {
        QString problem;
        const std::optional<QString> written = KorvanelFileService::exportSelection(
            store.photos.get(), folderName, KorvanelFileDialog::savePanel(nullptr), &problem);
        if (!problem.isEmpty()) LastingMessage::showAbout(store, store.folderURL.get().value_or(QString()), QStringLiteral("⚠️ ") + problem);
        return written;
    };
    // Read and applied to a copy of the list on a worker (a client file of many thousand entries
    // must not stall the window), with progress in the export bar when it is free; the changes
    // then go into the list as it is by then and are saved like any other marks.
    actions.importSelectionFile = [&store, saver](const QString& file,
                                                  std::function<void(std::optional<SelectionImportOutcome>)> done) {
        static const QString label = QStringLiteral("셀렉 가져오기");
        const bool showsProgress = !store.bgExportActive.get();
        if (showsProgress) {
            store.bgExportLabel = label;
            store.bgExportTotal = 0;
            store.bgExportDone = 0;
            store.bgExportProgress = 0.0;
            store.bgExportCancelled = false;
            store.bgExportActive = true;
        }
        const QPointer<PhotoStore> weakStore(&store);
        const QPointer<RatingsSaver> weakSaver(saver);
        const auto ownsBar = [showsProgress](PhotoStore& s) {
            return showsProgress && s.bgExportActive.get() && s.bgExportLabel.get() == label;
        };
        ConcurrentQueue::global(Qos::userInitiated)
            .async([weakStore, weakSaver, ownsBar, file, before = store.photos.get(), folder = store.folderURL.get(),
                    done = std::move(done)] {
                const auto progress = [weakStore, ownsBar](int n, int total) {
                    MainQueue::async([weakStore, ownsBar, n, total] {
                        PhotoStore* s = weakStore.data();
                        if (!s || !ownsBar(*s)) return;
                        s->bgExportDone = n;
                        s->bgExportTotal = total;
                        s->bgExportProgress = total > 0 ? double(n) / total : 0.0;
                    });
                };
                QList<PhotoItem> photos = before;
                std::optional<KorvanelImportResult> result =
                    KorvanelFileService::applyKorvanelFile(file, photos, {}, progress);
                MainQueue::async([weakStore, weakSaver, ownsBar, result = std::move(result), before, folder, file,
                                  photos = std::move(photos), done] {
                    PhotoStore* s = weakStore.data();
                    if (!s) return;
                    if (ownsBar(*s)) {
                        s->bgExportActive = false;
                        s->bgExportLabel = QString();
                        s->bgExportTotal = 0;
                        s->bgExportDone = 0;
                        s->bgExportProgress = 0.0;
                    }
                    if (!result) {
                        done(std::nullopt);
                        return;
                    }
                    // Another folder opened meanwhile: none of the file's photos is listed.
                    const auto folderLeft = [&] {
                        if (s->folderURL.get() == folder) return false;
                        LastingMessage::show(*s, QStringLiteral("⚠️ 가져오는 사이 다른 폴더가 열려 셀렉을 적용하지 않았습니다 — ") +
                                                     QFileInfo(file).fileName());
                        done(std::nullopt);
                        return true;
                    };
                    if (folderLeft()) return;
                    // Marks the photographer made stay unless they choose to replace them; either
                    // way the marks come in as one step that undo takes back.
                    RatingOperations::Existing existing = RatingOperations::Existing::keep;
                    const int replaced = int(
                        RatingOperations::marksReplaced(*s, KorvanelFileService::importedMarks(before, photos, s->photos.get()))
                            .size());
                    if (replaced > 0) existing = askExisting(label, replaced);
                    // The question waits in a loop of its own: the list is taken as it is after it.
                    if (!weakStore || folderLeft()) return;
                    QList<PhotoItem> current = s->photos.get();
                    const QHash<QUuid, RatingOperations::Mark> marks = KorvanelFileService::importedMarks(before, photos, current);
                    KorvanelFileService::copyImportedNotes(before, photos, current);
                    s->photos = current;
                    RatingOperations::applyMarks(*s, label, marks, existing);
                    ClientCommentIndex::buildClientComments(*s);
                    s->lastImportResult = std::make_shared<const KorvanelImportResult>(*result);
                    if (weakSaver) weakSaver->saveRatings();
                    SelectionImportOutcome outcome;
                    outcome.matched = int(result->matched.size());
                    outcome.unmatched = result->unmatched;
                    done(outcome);
                });
            });
    };

    const PhotoRemoval::Hooks removal = removalHooks(store);
    actions.removeSelectedFromList = [&store, removal] { PhotoRemoval::removeSelectedFromList(store, removal); };
    actions.deleteOriginalFiles = [&store, removal](const QSet<QUuid>& ids) {
        PhotoRemoval::deleteOriginalFiles(store, ids, removal);
    };
    actions.deleteFolders = [&store, removal](const QSet<QUuid>& ids) {
        PhotoRemoval::deleteFolders(store, ids, removal);
    };
}

PhotoRemoval::Hooks AppServices::removalHooks(PhotoStore& store) {
    PhotoRemoval::Hooks removal;
    removal.purgePreviews = &AppServices::purgePreviewCaches;
    removal.playDeleteSound = &DeleteSoundPool::playDeleteSound;
    removal.syncFolderWatcherSilently = [&store] {
        if (auto* loader = dynamic_cast<FolderLoader*>(store.services().folderLoading))
            loader->folderWatcher().syncBaselineSilently();
    };
    return removal;
}

void AppServices::purgePreviewCaches(const QString& url) {
    PreviewImageCache::shared().removeFile(url);
    PhotoPreviewView::dimensionCache().remove(url);
    PhotoPreviewView::removeHiResCache(url);
}

void AppServices::fillViews(ShellSlots& views) {
    views.thumbnailGridView = createThumbnailGridView;
    views.filmstripView = createFilmstripView;
    views.photoPreviewView = [](PhotoStore& store, QWidget* parent) -> QWidget* {
        return PhotoPreviewView::followingFocus(store, false, parent);
    };
    views.performanceProfilePicker = [](PhotoStore& store, QWidget* parent) -> QWidget* {
        return new PerformanceProfilePicker(store, InitialPreviewGenerator::shared(), parent);
    };
    views.dualViewerContent = [](PhotoStore& store, QWidget* parent) -> QWidget* {
        return PhotoPreviewView::followingFocus(store, true, parent);
    };
    views.folderBrowserView = [](PhotoStore& store, std::function<bool()> isExpanded, std::function<void(bool)> setExpanded,
                                 QWidget* parent) -> QWidget* {
        FolderBrowserView::Options options;
        options.hooks = FolderBrowserView::sharedHooks();
        options.metadata = {&SidebarPanels::createMetadataView, &SidebarPanels::createMetadataEditor,
                            &SidebarPanels::setSidebarPanelPhoto};
        return new FolderBrowserView(store, std::move(isExpanded), std::move(setExpanded), std::move(options), parent);
    };
    // The tethering area shows the entry screen; the tethered-shooting screen stays unpresented.
    views.tetherView = [](PhotoStore& store, QWidget* parent) -> QWidget* {
        return new TetherComingSoonView(store, parent);
    };
    ToolSheets::fillViews(views);
}
