#pragma once

#include "folders/FolderScan.h"

#include "folders/FolderWatcherService.h"
#include "folders/ZipArchiveService.h"
#include "model/ExifData.h"
#include "model/ListSettings.h"
#include "model/PhotoItem.h"
#include "store/StoreServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class PhotoStore;

// What a folder load asks of the areas above the store. Every member may stay empty; that step
// then does nothing (or takes the noted default). The application fills it.
struct FolderLoadServices {
    // Ratings persistence: apply the stored marks to the freshly loaded list, or to the entries
    // the folder watcher took in. (A load saves the list it replaces through the store's
    // flushPendingRatings.)
    std::function<void()> applySavedRatings;
    std::function<void(const QSet<QUuid>& ids)> applySavedRatingsTo;
    // XMP sidecars in the open folder appeared or were written anew (by anyone): the marks
    // another program changed there are taken in.
    std::function<void(const QSet<QString>& sidecars)> sidecarsChanged;
    // Hidden files of the open folder with these names (its own records) were written anew or
    // replaced (by anyone): each one's path. Main thread.
    QSet<QString> recordNames;
    std::function<void(const QSet<QString>& records)> recordsChanged;
    // Another program renamed files of the open folder (old path, new path): the photos follow
    // them with their marks. Main thread.
    std::function<void(const QList<QPair<QString, QString>>& renamed)> followRenamedFiles;
    // Entries whose base name another entry took or gave back (a clip whose photo of its name left,
    // a photo beside which a namesake came or went), each as the list had it and as it is now:
    // the marks stored under the names they leave follow them before anything reads them, so no
    // other photo takes them. Main thread.
    struct BaseNameChange {
        PhotoItem was;
        PhotoItem now;
        QString leftBy;  // the photo that had the base name and left the list (its path), if any
    };
    std::function<void(const QList<BaseNameChange>& changed)> baseNamesChanged;
    // What the folder's stored marks say of photos whose names differ only in case or extension
    // (FileMatchingService::ScanOptions::namesakes). Any thread.
    std::function<FileMatchingService::ScanOptions::Namesakes(const QString& folder)> namesakeHints;

    // Thumbnail pipeline.
    // Cancel queued extractions and drop waiting completions (a folder load).
    std::function<void()> cancelThumbnailWork;
    // Cancel, advance the loader's generation and forget the wanted URLs (a recursive load).
    std::function<void()> cancelPendingThumbnails;
    // Tunes the loader for the storage of `path`; returns true for slow storage (network or
    // external hard disk). Empty: not slow.
    std::function<bool(const QString& path)> optimizeThumbnailsForPath;
    std::function<void(const QString& path)> requestThumbnail;
    // Drops the cached thumbnails of these files where the file changed since (worker thread).
    std::function<void(const QStringList& paths)> forgetChangedThumbnails;
    std::function<void()> preloadAllThumbnails;
    // Makes the thumbnails of these photos (in this order) ahead of the folder's own pass, each while
    // `wanted` says so; what is still queued goes with cancelThumbnailWork. Any thread.
    std::function<void(const QStringList& photos, std::function<bool()> wanted)> prefetchThumbnails;
    std::function<void(int count)> batchLoadExif;
    std::function<void()> startIdlePreviewPrefetch;
    std::function<void()> cancelInitialPreviews;
    std::function<void(bool active)> setCacheSweeperRecursiveMode;
    std::function<void()> cancelCacheSweeper;

    // Preview pipeline: PreviewImageCache::clearCache().
    std::function<void()> clearPreviewCache;
    // A file of the list was written anew on disk: drop every picture and reading kept of it
    // (thumbnails in memory and on disk, previews, the full resolution, EXIF) and tell the views
    // that show it. Main thread.
    std::function<void(const QString& path)> forgetFileCaches;

    // Empty: SystemSpec::isSlowDisk.
    std::function<bool(const QString& path)> isSlowDisk;
    // Empty: ExifService::extractExif.
    std::function<std::optional<ExifData>(const QString& path)> extractExif;
    // Empty: FolderLoader::readCaptureDates.
    std::function<QList<std::optional<QDateTime>>(const QStringList& paths)> readCaptureDates;

    // Folder choosers; empty: the QFileDialog ones of FolderOpenDialog.
    std::function<std::optional<QString>()> chooseFolderToOpen;
    std::function<std::optional<QString>(const QString& volumeRoot, const QString& volumeName)> chooseVolume;
};

// Opens folders, folder trees, folder sets and archives into the store, keeps the history and the
// recent list, and reacts to the folder watcher. Main thread. Attach it to the store right after
// the store is created (the store calls setupFolderWatcher() while it is being built).
class FolderLoader : public QObject, public FolderLoading {
    Q_OBJECT
public:
    explicit FolderLoader(FolderLoadServices services = {}, QObject* parent = nullptr);
    ~FolderLoader() override;

    // Puts this loader and the bookmark look-ups into the store's services (before the store is
    // made), then attach() the store.
    void fillStoreServices(StoreServices& services);
    void attach(PhotoStore* store);
    FolderLoadServices& services() { return m_services; }
    FolderWatcherService& folderWatcher() { return m_watcher; }

    // ---- single folder ----
    void loadFolder(const QString& folder, bool restoreRatings) override;
    // The folder a start reopens once its window is up: its thumbnails are made meanwhile, and the
    // opening's own pass then finds them made. The list, marks and views are the opening's.
    // (An opening starts them itself as soon as its scan is done.)
    void prepareFolder(const QString& folder);
    void setupFolderWatcher() override;
    bool filesGone(const PhotoItem& item) const override;
    // The open-folder command: chooser, bookmarks, load without stored marks.
    void openFolder();

    // ---- archives ----
    // Unpacks on a worker (progress in the store's loading display), then loads the folder.
    void openZipFile(const QString& archive);
    void cleanupZipTemp();

    // ---- folder tree and folder sets ----
    void loadPhotosRecursive(const QString& root);
    void exitRecursiveMode();
    void loadFoldersAggregated(const QStringList& folders);

    // ---- history ----
    void addToFolderHistory(const QString& folder);
    void navigateBack();
    void navigateForward();

    // ---- watcher reactions ----
    void handleNewFiles(const QSet<QString>& urls);
    // Files of the list written anew: their caches go, their sizes, dates and EXIF are read again.
    // Files the application rewrote itself with the same picture keep their caches.
    void handleRewrittenFiles(const QSet<QString>& paths, bool pictureChanged = true);

    // ---- pure helpers ----
    // The mount root of a path on a removable volume, else the path itself.
    static QString findVolumeRoot(const QString& path);
    // The mount point of the file system that holds an existing path ("/" at worst).
    static QString mountPointOf(const QString& path);
    // Where the list goes when `folder` is gone: its nearest readable ancestor, passing over the
    // empty place `mountPoint` leaves once its disk is unmounted; nothing (the start view) when
    // only "/" or a folder volumes are mounted in (/media/<user>, /run/media/<user>, /mnt) is left.
    static std::optional<QString> nearestShownParent(const QString& folder, const QString& mountPoint);
    // The row leading to the parent folder; nothing for home, Desktop, "/" and folders directly
    // below "/".
    static std::optional<PhotoItem> parentFolderRow(const QString& folder);
    // The order a freshly scanned list is handed over in (stable; only date and name orders, the
    // dates being the files' modification dates).
    static void sortForLoad(QList<PhotoItem>& items, SortMode mode);
    // The capture date from the EXIF at the head of each file (JPEG and RAW files; nothing for the
    // others), on a few threads. Workers only.
    static QList<std::optional<QDateTime>> readCaptureDates(const QStringList& paths);
    using ReadCaptureDates = std::function<QList<std::optional<QDateTime>>(const QStringList& paths)>;
    // Fills the capture date of the photos that have none with `read` (empty: readCaptureDates).
    static void fillCaptureDates(QList<PhotoItem>& items, const ReadCaptureDates& read = {});
    // The name that tells an entry from the others of its folder: the base name of its main file; a
    // clip's whole file name, so that a photo and a clip of one base name stay apart.
    static QString entryName(const PhotoItem& item);
    // Entries of `scanned` to add to `current`, and the RAW-only entries that a newly arrived JPEG
    // turns into pairs (position in `current` -> the pair). Folder rows are left to the reload.
    struct Intake {
        QList<PhotoItem> added;
        QList<QPair<int, PhotoItem>> upgraded;
    };
    // Hands the entries whose base name changed hands between two lists of the open folder to
    // the services.
    void followBaseNames(const QList<PhotoItem>& before, const QList<PhotoItem>& after);
    // Tells the sidecar lookups which photos of the open folder go by their own names.
    static void noteListed(const QString& folder, const QList<PhotoItem>& list);
    // The scan options of the open folder.
    FileMatchingService::ScanOptions scanOptions(const QString& folder) const;
    static Intake planIntake(const QList<PhotoItem>& current, const QList<PhotoItem>& scanned);

signals:
    // A single folder's list is in the store, with its saved marks when they were asked for.
    void folderLoaded(const QString& folder);

private:
    using HistoryStep = std::optional<QString> (*)(const QStringList& history, int& index);
    void navigateHistory(HistoryStep step);
    quint64 beginLoad();
    void showVolumeAccessPanel(const QString& root, const QString& name, const QString& folder, bool restoreRatings);
    // The open folder is gone from its path or can no longer be read: says so with the reason and
    // shows its nearest parent or the start view. Never asks anything.
    void leaveVanishedFolder(const QString& folder);
    void applyScannedList(const QString& folder, QList<PhotoItem> items, bool restoreRatings);
    // The capture times read after the first screen, by photo; a capture-time order sorts again.
    void applyCaptureDates(const QString& folder, const QHash<QUuid, QDateTime>& dates);
    // The focus after a load: the photo of the same name as before, else the first photo.
    void selectAfterLoad(const QString& folder, const QList<PhotoItem>& items, const std::optional<QString>& previousName);
    void releaseLoadingDisplay();
    void flushPendingSave();
    void recordFolderInBackground(const QString& folder);
    void appendRecursiveScanBatch(const QList<PhotoItem>& batch, bool forceFlush);
    void scheduleRecursiveScanUIFlush(bool force);
    void flushRecursiveScanUI(bool final);

    FolderLoadServices m_services;
    QPointer<PhotoStore> m_store;
    FolderWatcherService m_watcher;
    // Of the open folder when it was loaded: its device and inode, and its file system's mount
    // point with that one's device (a pulled card leaves another device there, or none).
    std::optional<QPair<quint64, quint64>> m_openFolderIdentity;
    QString m_openFolderMount;
    quint64 m_openFolderMountDevice = 0;
    ZipSession m_zip;
    bool m_navigating = false;
    // The loading display belongs to a recursive or aggregated load still running.
    bool m_ownsLoadingDisplay = false;
    // Advanced by every load of any kind; workers compare their token with it.
    std::shared_ptr<std::atomic<quint64>> m_loadToken = std::make_shared<std::atomic<quint64>>(0);
};
