#include "store/PhotoStore.h"

#include "model/AppLogger.h"
#include "platform/ByteSize.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/SortKeys.h"
#include "store/StoreSettings.h"
#include "store/TextCompare.h"

#include <QFileInfo>

std::atomic<bool> PhotoStore::navigationBusy{false};

namespace {
constexpr double kSearchDebounce = 0.35;
constexpr double kToastDuration = 1.5;
}  // namespace

PhotoStore::PhotoStore(StoreServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      defaults_(services_.defaults ? services_.defaults : &UserDefaults::standard()),
      sortKeys_(std::make_unique<SortKeyCache>()) {
    readInitialSettings();
    installHooks();
    startUp();
}

PhotoStore::~PhotoStore() {
    // Before any field goes: a thumbnail worker may be delivering a notification right now.
    for (quint64 token : std::as_const(observerTokens_)) NotificationCenter::defaultCenter().removeObserver(token);
    // A burst cut short by the store going away does not leave the process-wide flag raised.
    if (isNavigationBurst) navigationBusy.store(false);
}

// ---- announcements -----------------------------------------------------------------------------

void PhotoStore::fieldWritten(StoreArea area, const std::function<void()>& hook) {
    ++changeDepth_;
    if (hook) hook();
    pendingAreas_ |= unsigned(area);
    --changeDepth_;
    if (changeDepth_ == 0) flushAnnouncements();
}

void PhotoStore::flushAnnouncements() {
    while (pendingAreas_ != 0) {
        const unsigned areas = pendingAreas_;
        pendingAreas_ = 0;
        if (areas & unsigned(StoreArea::list)) emit listChanged();
        if (areas & unsigned(StoreArea::selection)) emit selectionChanged();
        if (areas & unsigned(StoreArea::filters)) emit filtersChanged();
        if (areas & unsigned(StoreArea::settings)) emit settingsChanged();
        if (areas & unsigned(StoreArea::progress)) emit progressChanged();
        if (areas & unsigned(StoreArea::sheets)) emit sheetsChanged();
    }
}

// ---- change hooks -------------------------------------------------------------------------------

void PhotoStore::installHooks() {
    photos.setHook([this] {
        if (_suppressDidSet) return;
        invalidateFilterCache();
        rebuildIndex();
        updateFolderSizeCache();
        pruneStaleSelections();
    });

    const auto ratingLikeHook = [this] {
        if (_suppressDidSet) return;
        invalidateFilterCache();
        resetFiltersIfEmpty();
        pruneHiddenSelections();
    };
    minimumRatingFilter.setHook(ratingLikeHook);
    ratingFilters.setHook(ratingLikeHook);
    colorLabelFilters.setHook(ratingLikeHook);
    showOnlySelected.setHook([this] {
        if (!_suppressDidSet) invalidateFilterCache();
    });
    // Every filter drops the selected photos it hides: the mark and Delete keys act on the whole
    // selection, and must never reach a photo the photographer cannot see.
    const auto invalidate = [this] {
        invalidateFilterCache();
        if (!_suppressDidSet) dropHiddenPhotos();
    };
    qualityFilter.setHook(invalidate);
    sceneTagFilter.setHook(invalidate);
    keywordFilter.setHook(invalidate);
    aiCategoryFilter.setHook(invalidate);
    faceGroupFilter.setHook(invalidate);
    faceGroupFilters.setHook(invalidate);
    rangeFilterMin.setHook(invalidate);
    rangeFilterMax.setHook(invalidate);
    visualSearchActive.setHook(invalidate);

    // The list sees a new search text only after the typing pause.
    searchText.setHook([this] {
        const QString text = searchText;
        searchDebounce.schedule(kSearchDebounce, [this, text] { searchTextSettled(text); });
    });

    selectedPhotoID.setHook([this] { focusChanged(); });
    savedCollections.setHook([this] { saveCollections(); });
    folderURL.setHook([this] { folderChanged(); });

    sortMode.setHook([this] {
        invalidateFilterCache();
        writeSetting("savedSortMode", rawValue(sortMode.get()));
        scrollTrigger = scrollTrigger + 1;
    });
    thumbnailSize.setHook([this] { writeSetting("savedThumbnailSize", thumbnailSize.get()); });
    showFileTypeBadge.setHook([this] { writeSetting("showFileTypeBadge", showFileTypeBadge.get()); });
    showFolderPreview.setHook([this] { writeSetting("showFolderPreview", showFolderPreview.get()); });
    showFileExtension.setHook([this] { writeSetting("showFileExtension", showFileExtension.get()); });
    isDarkMode.setHook([this] { writeSetting("isDarkMode", isDarkMode.get()); });
    previewBgMode.setHook([this] { writeSetting("previewBgMode", previewBgMode.get()); });
    previewBgCustomHex.setHook([this] { writeSetting("previewBgCustomHex", previewBgCustomHex.get()); });
    aggressiveCache.setHook([this] {
        writeSetting("aggressiveCachePreload", aggressiveCache.get());
        if (services_.notifyCacheSweeperActivity) services_.notifyCacheSweeperActivity();
    });
    fastCullingMode.setHook([this] {
        writeSetting("fastCullingMode", fastCullingMode.get());
        if (services_.notifyCacheSweeperActivity) services_.notifyCacheSweeperActivity();
    });
    performanceProfile.setHook([this] {
        writeSetting("performanceProfile", rawValue(performanceProfile.get()));
        applyPerformanceProfile();
    });
    hSplitRatio.setHook([this] { scheduleSplitSave("savedHSplitRatio", hSplitRatio.get()); });
    vSplitRatio.setHook([this] { scheduleSplitSave("savedVSplitRatio", vSplitRatio.get()); });
}

// ---- start-up -------------------------------------------------------------------------------------

void PhotoStore::startUp() {
    autoOptimizeOnFirstLaunch();
    migrateLegacySelectionDefaultsIfNeeded();
    restoreStoredLayoutAndSort();
    if (services_.folderLoading) services_.folderLoading->setupFolderWatcher();
    if (services_.startMemoryGuard) services_.startMemoryGuard();
    if (defaults_->boolValue(QStringLiteral("autoBackupEnabled")) && services_.startMemoryCardMonitoring)
        services_.startMemoryCardMonitoring();

    observerTokens_ << NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("SettingsChanged"), Delivery::MainThread,
        [this](const Notification&) { applySettingsFromDefaults(); }, this);
    applySettingsFromDefaults();

    // Off, a start shows the start screen.
    if (StoreSettings::autoOpensLastFolder(*defaults_) && lastFolderReachable()) {
        startupMode.setQuietly(StartupMode::viewer);
        shouldOpenFolderBrowser = true;
        reopenPending_ = true;
        MainQueue::async(this, [this] { restoreLastSession(); });
    }
    loadCollections();
}

void PhotoStore::restoreStoredLayoutAndSort() {
    if (const auto text = defaults_->string(QString::fromLatin1(layoutModeKey))) {
        if (const auto mode = fromRaw<LayoutMode>(*text)) layoutMode.setQuietly(*mode);
    }
    // A valid stored order goes through the setter, so its hook runs.
    if (const auto text = defaults_->string(QStringLiteral("savedSortMode"))) {
        if (const auto mode = fromRaw<SortMode>(*text)) sortMode = *mode;
    }
}

bool PhotoStore::lastFolderReachable() {
    if (services_.resolveBookmark) {
        if (const auto path = services_.resolveBookmark(QStringLiteral("lastFolder"))) {
            if (services_.stopBookmarkAccess) services_.stopBookmarkAccess(*path);
            return true;
        }
    }
    const auto path = defaults_->string(QString::fromLatin1(lastFolderKey));
    return path && !path->isEmpty() && QFileInfo(*path).isDir() && QFileInfo(*path).isReadable();
}

// ---- folder loading hooks ---------------------------------------------------------------------

void PhotoStore::flushPendingRatings() {
    saveRatingsWorkItem.cancel();
    if (services_.flushRatings) services_.flushRatings();
}

void PhotoStore::loadFolder(const QString& folder, bool restoreRatings) {
    if (services_.folderLoading) services_.folderLoading->loadFolder(folder, restoreRatings);
}

void PhotoStore::restoreLastSession() {
    reopenPending_ = false;
    if (services_.resolveBookmark) {
        if (const auto path = services_.resolveBookmark(QStringLiteral("lastFolder"))) {
            loadFolder(*path, true);
            return;
        }
    }
    const auto path = defaults_->string(QString::fromLatin1(lastFolderKey));
    if (path && !path->isEmpty() && QFileInfo(*path).isDir() && QFileInfo(*path).isReadable()) loadFolder(*path, true);
}

std::optional<QString> PhotoStore::folderToReopen() {
    if (!reopenPending_) return std::nullopt;
    if (services_.resolveBookmark) {
        if (const auto path = services_.resolveBookmark(QStringLiteral("lastFolder"))) {
            if (services_.stopBookmarkAccess) services_.stopBookmarkAccess(*path);
            return path;
        }
    }
    const auto path = defaults_->string(QString::fromLatin1(lastFolderKey));
    if (path && !path->isEmpty() && QFileInfo(*path).isDir() && QFileInfo(*path).isReadable()) return path;
    return std::nullopt;
}

void PhotoStore::updateFolderSizeCache() {
    const QList<PhotoItem>& list = photos;
    if (list.isEmpty()) {
        cachedFolderSizeText = QString();
        return;
    }
    qint64 sum = 0;
    int files = 0;
    for (const PhotoItem& item : list) {
        if (item.isFolder || item.isParentFolder) continue;
        sum += item.jpgFileSize + item.rawFileSize;
        ++files;
    }
    QString text;
    if (sum <= 0)
        text = QString::number(files) + QStringLiteral("장");
    else
        text = ByteSize::text(sum);
    cachedFolderSizeText = text;
}

void PhotoStore::folderChanged() {
    const std::optional<QString> folder = folderURL.get();
    // A range begun in another folder (or an earlier visit) never reaches into this one.
    clearShiftAnchors();
    // Marks and list entries of undo records belong to the list they were made in; files moved,
    // pasted or sent to the Trash can still go back from wherever the user went.
    if (folder != undoFolder_) {
        undoStack.removeIf([](const UndoEntry& e) {
            return e.fileMoves.isEmpty() ||
                   (e.action != UndoEntry::moveAction && e.action != UndoEntry::importAction &&
                    e.action != UndoEntry::sortAction && e.action != UndoEntry::trashAction);
        });
        for (UndoEntry& e : undoStack) {
            e.photoIDs.clear();
            e.removedPhotos.clear();
        }
        removedFromList.clear();
        undoFolder_ = folder;
    }
}

// ---- toast ------------------------------------------------------------------------------------------

void PhotoStore::showToastMessage(const QString& message) {
    toastMessage = message;
    showToast = true;
    // Only the hide of the latest toast may hide it, so a later toast keeps its full time.
    toastHide_.schedule(kToastDuration, [this] { showToast = false; });
}

void PhotoStore::queueToast(const QString& message) {
    MainQueue::async(this, [this, message] { showToastMessage(message); });
}

// ---- settings writes -----------------------------------------------------------------------------

void PhotoStore::writeSetting(const char* key, const QVariant& value) {
    defaults_->setObject(QString::fromLatin1(key), value);
}

double PhotoStore::absoluteTime() {
    return Clock::current().now();
}
