#pragma once

#include "model/ColorLabel.h"
#include "model/ListSettings.h"
#include "model/PhotoItem.h"
#include "platform/WorkQueue.h"
#include "store/Published.h"
#include "store/StoreServices.h"
#include "store/StoreTypes.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class UserDefaults;
class SortKeyCache;

// The one state container of the main window: the open folder's entries, focus and selection,
// filters and sort order, view settings, progress of background jobs, sheet flags, undo records
// and the caches behind the filtered list. Lives on the main thread; the few fields that other
// threads touch are behind their own locks. Changes are announced per area (see StoreArea).
class PhotoStore : public QObject, private StoreChangeSink {
    Q_OBJECT
public:
    explicit PhotoStore(StoreServices services = {}, QObject* parent = nullptr);
    ~PhotoStore() override;

    StoreServices& services() { return services_; }
    UserDefaults& defaults() const { return *defaults_; }

    // ---- list and focus ------------------------------------------------------------------
    Published<std::optional<StartupMode>> startupMode{this, StoreArea::sheets};
    Published<int> photosVersion{this, StoreArea::list, 0};
    // While true, the hooks of `photos` and of the rating, label and only-selected filters do
    // nothing; whoever sets it clears it and runs the steps it needs itself.
    bool _suppressDidSet = false;
    Published<QList<PhotoItem>> photos{this, StoreArea::list};
    Published<QString> cachedFolderSizeText{this, StoreArea::list};
    Published<std::optional<QUuid>> selectedPhotoID{this, StoreArea::selection};
    Published<QSet<QUuid>> selectedPhotoIDs{this, StoreArea::selection};
    Published<int> scrollTrigger{this, StoreArea::selection, 0};
    bool isKeyRepeat = false;
    bool isNavigationBurst = false;
    Published<QSet<QUuid>> pendingCutPhotoIDs{this, StoreArea::selection};
    Published<bool> showBurstPickerDialog{this, StoreArea::sheets, false};
    Published<bool> showPreferenceTrainingDialog{this, StoreArea::sheets, false};
    bool isFastNavigation() const { return isKeyRepeat || isNavigationBurst; }

    // ---- rating filters ------------------------------------------------------------------
    Published<int> minimumRatingFilter{this, StoreArea::filters, 0};
    Published<QSet<int>> ratingFilters{this, StoreArea::filters};
    Published<bool> showOnlySelected{this, StoreArea::filters, false};

    // ---- sort, view and size settings ----------------------------------------------------
    Published<SortMode> sortMode{this, StoreArea::settings, SortMode::dateDesc};
    Published<ViewMode> viewMode{this, StoreArea::settings, ViewMode::grid};
    Published<double> thumbnailSize{this, StoreArea::settings, 100};
    Published<int> previewResolution{this, StoreArea::settings, 0};
    Published<bool> aggressiveCache{this, StoreArea::settings, false};
    Published<bool> fastCullingMode{this, StoreArea::settings, false};
    Published<PerformanceProfile> performanceProfile{this, StoreArea::settings, PerformanceProfile::standard};

    // ---- recursive scan (folders area) ---------------------------------------------------
    quint64 recursiveScanGeneration = 0;
    WorkSlot recursiveScanUIFlushWork;
    double recursiveScanLastUIFlush = 0;
    Published<bool> isRecursiveScanInProgress{this, StoreArea::progress, false};

    // ---- quality analysis ----------------------------------------------------------------
    Published<QualityFilter> qualityFilter{this, StoreArea::filters, QualityFilter::all};
    Published<bool> isAnalyzing{this, StoreArea::progress, false};
    Published<double> analyzeProgress{this, StoreArea::progress, 0};
    Published<bool> showAnalysisOptions{this, StoreArea::sheets, false};
    Published<AnalysisOptions> analysisOptions{this, StoreArea::settings};
    // Stop request of the running analysis; any thread.
    bool analysisCancelRequested() const { return _analysisCancel.load(); }
    void setAnalysisCancel(bool cancel) { _analysisCancel.store(cancel); }

    // ---- folder and split view -----------------------------------------------------------
    Published<std::optional<QString>> folderURL{this, StoreArea::list};
    Published<bool> currentFolderIsSlowDisk{this, StoreArea::list, false};
    Published<double> hSplitRatio{this, StoreArea::settings, 0.35};
    WorkSlot splitSaveWork;
    QHash<QString, double> pendingSplitSaves_;  // ratio key -> value still to write
    WorkSlot saveRatingsWorkItem;
    Published<double> vSplitRatio{this, StoreArea::settings, 0.7};

    // ---- loading and cache progress ------------------------------------------------------
    Published<bool> isLoading{this, StoreArea::progress, false};
    Published<double> loadingProgress{this, StoreArea::progress, 0};
    Published<QString> loadingStatus{this, StoreArea::progress};
    Published<int> thumbsLoaded{this, StoreArea::progress, 0};
    Published<int> thumbsTotal{this, StoreArea::progress, 0};
    double thumbsStartTime = 0;  // on Clock::current()

    // ---- background export, transfer, conversion, file moves -----------------------------
    Published<bool> bgExportActive{this, StoreArea::progress, false};
    Published<double> bgExportProgress{this, StoreArea::progress, 0};
    Published<int> bgExportDone{this, StoreArea::progress, 0};
    Published<int> bgExportTotal{this, StoreArea::progress, 0};
    Published<bool> bgExportCancelled{this, StoreArea::progress, false};
    Published<QString> bgExportLabel{this, StoreArea::progress};
    std::optional<QString> bgExportDestination;
    Published<QString> bgTransferCurrentFile{this, StoreArea::progress};
    Published<QString> bgTransferSourcePath{this, StoreArea::progress};
    Published<QString> bgTransferDestPath{this, StoreArea::progress};
    Published<qint64> bgTransferBytesDone{this, StoreArea::progress, 0};
    Published<qint64> bgTransferBytesTotal{this, StoreArea::progress, 0};
    Published<QList<double>> bgTransferSpeedHistory{this, StoreArea::progress};
    std::optional<QDateTime> bgTransferStartedAt;
    Published<double> conversionProgress{this, StoreArea::progress, 0};
    Published<int> conversionTotal{this, StoreArea::progress, 0};
    Published<int> conversionDone{this, StoreArea::progress, 0};
    Published<bool> fileMoveActive{this, StoreArea::progress, false};
    Published<int> fileMoveDone{this, StoreArea::progress, 0};
    Published<int> fileMoveTotal{this, StoreArea::progress, 0};
    Published<QString> fileMoveLabel{this, StoreArea::progress};
    Published<bool> conversionCancelled{this, StoreArea::progress, false};
    double conversionStartTime = 0;  // on Clock::current()

    // ---- sheets, overlays, colour-label filter, viewer switches ---------------------------
    Published<bool> showExportSheet{this, StoreArea::sheets, false};
    Published<bool> exportOpenAsRawConvert{this, StoreArea::sheets, false};
    Published<bool> showMatchingSheet{this, StoreArea::sheets, false};
    Published<bool> showShortcutHelp{this, StoreArea::sheets, false};
    Published<bool> showCompare{this, StoreArea::sheets, false};
    Published<bool> showDualViewer{this, StoreArea::sheets, false};
    Published<bool> showSlideshow{this, StoreArea::sheets, false};
    Published<QSet<ColorLabel>> colorLabelFilters{this, StoreArea::filters};
    Published<double> slideshowInterval{this, StoreArea::settings, 3.0};
    Published<bool> isFolderWatchingEnabled{this, StoreArea::settings, true};
    Published<bool> showMetadataOverlay{this, StoreArea::settings, false};
    Published<bool> showClientPenOverlay{this, StoreArea::settings, true};

    // ---- scene and keyword filters, scene classification ----------------------------------
    Published<std::optional<QString>> sceneTagFilter{this, StoreArea::filters};
    Published<std::optional<QString>> keywordFilter{this, StoreArea::filters};
    Published<bool> isClassifyingScenes{this, StoreArea::progress, false};
    Published<double> classifyProgress{this, StoreArea::progress, 0};

    // ---- layout and selection-file import ------------------------------------------------
    Published<LayoutMode> layoutMode{this, StoreArea::settings, LayoutMode::gridPreview};
    bool shouldOpenFolderBrowser = false;
    Published<bool> showBatchRename{this, StoreArea::sheets, false};
    Published<bool> showImportResult{this, StoreArea::sheets, false};
    std::shared_ptr<const KorvanelImportResult> lastImportResult;
    Published<bool> showKorvanelImportSheet{this, StoreArea::sheets, false};
    Published<QHash<QUuid, QString>> clientComments{this, StoreArea::list};
    Published<bool> showMap{this, StoreArea::sheets, false};
    Published<bool> showFullscreenPreview{this, StoreArea::sheets, false};

    // ---- toast and delete confirmation ---------------------------------------------------
    Published<QString> toastMessage{this, StoreArea::sheets};
    Published<bool> showToast{this, StoreArea::sheets, false};
    Published<bool> showDeleteOriginalConfirm{this, StoreArea::sheets, false};
    QSet<QUuid> pendingDeleteIDs;

    // ---- faces, file-number range, visual search -----------------------------------------
    Published<QHash<int, QList<QUuid>>> faceGroups{this, StoreArea::list};
    Published<std::optional<int>> faceGroupFilter{this, StoreArea::filters};
    Published<QSet<int>> faceGroupFilters{this, StoreArea::filters};
    Published<std::optional<qint64>> rangeFilterMin{this, StoreArea::filters};
    Published<std::optional<qint64>> rangeFilterMax{this, StoreArea::filters};
    Published<bool> visualSearchActive{this, StoreArea::filters, false};
    Published<bool> isGroupingFaces{this, StoreArea::progress, false};
    Published<double> faceGroupProgress{this, StoreArea::progress, 0};

    // ---- more sheets, rename records, smart select ---------------------------------------
    Published<bool> showAbout{this, StoreArea::sheets, false};
    Published<bool> showDeleteConfirm{this, StoreArea::sheets, false};
    Published<bool> showSmartSelect{this, StoreArea::sheets, false};
    Published<bool> showSmartCull{this, StoreArea::sheets, false};
    Published<bool> showMetadataEditor{this, StoreArea::sheets, false};
    Published<MetadataEditorMode> metadataEditorMode{this, StoreArea::sheets, MetadataEditorMode::single};
    Published<bool> showContactSheet{this, StoreArea::sheets, false};
    QList<RenameRecord> lastRenameMap;
    QList<RenameNameRecord> lastRenameNameMap;
    QString lastRenameFolderPath;
    Published<bool> showCustomPrompt{this, StoreArea::sheets, false};
    Published<bool> showBatchProcess{this, StoreArea::sheets, false};
    Published<bool> showFaceCompare{this, StoreArea::sheets, false};
    Published<std::shared_ptr<const SmartSelectResult>> smartSelectResult{this, StoreArea::progress};
    Published<SmartSelectConfig> smartSelectConfig{this, StoreArea::settings};

    // ---- folder browser, recursive list, badges, history, preview background --------------
    Published<bool> showFolderBrowser{this, StoreArea::sheets, true};
    Published<bool> isRecursiveMode{this, StoreArea::list, false};
    Published<QSet<QString>> recursiveScannedFolders{this, StoreArea::list};
    Published<bool> showFileTypeBadge{this, StoreArea::settings, true};
    Published<bool> showFolderPreview{this, StoreArea::settings, true};
    Published<bool> showFileExtension{this, StoreArea::settings, true};
    Published<QStringList> folderHistory{this, StoreArea::list};
    Published<int> folderHistoryIndex{this, StoreArea::list, -1};
    Published<QSet<QUuid>> photosToRemove{this, StoreArea::selection};
    Published<bool> isDarkMode{this, StoreArea::settings, true};
    Published<QString> previewBgMode{this, StoreArea::settings, QStringLiteral("default")};
    Published<QString> previewBgCustomHex{this, StoreArea::settings, QStringLiteral("#333333")};

    // ---- AI classification, saved filter sets, search -------------------------------------
    Published<bool> isAIClassifying{this, StoreArea::progress, false};
    Published<QPair<int, int>> aiClassifyProgress{this, StoreArea::progress, {0, 0}};
    Published<QList<QPair<QString, QString>>> aiClassifyErrors{this, StoreArea::progress};
    Published<std::optional<QString>> aiCategoryFilter{this, StoreArea::filters};
    Published<QList<SmartCollection>> savedCollections{this, StoreArea::filters};
    // Applied to the list only after the typing pause (see searchTextSettled()).
    Published<QString> searchText{this, StoreArea::filters};

    // ---- undo ----------------------------------------------------------------------------
    QList<PasteUndoRecord> pasteUndoStack;
    QList<UndoEntry> undoStack;
    static constexpr int maxUndoSteps = 100;
    static constexpr int maxPasteUndoSteps = 20;
    // Main files of the open folder's photos the photographer took out of the list: the folder's
    // reloads (another program's changes, our own sidecar writes) leave them out until another
    // folder is opened or an undo brings them back.
    QSet<QString> removedFromList;

    // ---- keys, pending work ----------------------------------------------------------------
    static constexpr const char* layoutModeKey = "layoutMode";
    static constexpr const char* lastFolderKey = "lastFolderPath";
    // Where file and folder choosers open: the last opened folder while it exists, else the
    // user's Pictures folder, else home.
    static QString dialogStartFolder(const UserDefaults& defaults);
    static constexpr const char* ratingsKey = "photoRatings";
    WorkSlot folderReloadWork;
    WorkSlot prefetchWorkItem;
    WorkSlot selectionIdleWorkItem;

    // ---- indexes, EXIF, prefetch, custom order --------------------------------------------
    // Where a Shift range starts, as a place in the filtered list: the clicks' and the arrows',
    // each its own (see shiftRangeStart()).
    std::optional<int> shiftClickAnchorIndex;
    std::optional<int> shiftAnchorIndex;
    QHash<QString, QString> geocodeCache;
    std::optional<QString> zipTempDir;
    int idlePrefetchGeneration = 0;
    QHash<QUuid, int> customOrderMap;
    Published<int> actualColumnsPerRow{this, StoreArea::settings, 4};

    // ---- AI classification prompt and result -----------------------------------------------
    Published<QString> aiClassifyCustomPrompt{this, StoreArea::settings};
    Published<bool> showAIClassifyResult{this, StoreArea::sheets, false};
    Published<QString> aiClassifyResultMessage{this, StoreArea::sheets};
    Published<bool> showOrganizePrompt{this, StoreArea::sheets, false};

    // ---- process-wide navigation state ------------------------------------------------------
    // True during a keyboard navigation burst; thumbnail producers poll it from any thread.
    static std::atomic<bool> navigationBusy;

    // ==== filtered list and the list-changed contract =========================================
    // The visible list: parent entry, folders by name, then the photos that pass every filter in
    // the order of `sortMode`. Main thread; computed once per version.
    QList<PhotoItem> filteredPhotos();
    // The list with its position index, safe from any thread. Off the main thread it is the last
    // list the main thread indexed; between an invalidation and the main thread's next indexing it
    // is empty (version -1). The list is never computed off the main thread.
    struct FilteredSnapshot {
        QList<PhotoItem> photos;
        QHash<QUuid, int> index;
        int version = -1;
    };
    FilteredSnapshot filteredSnapshot();
    void invalidateFilterCache();
    void invalidateCache();
    // Brings the position index of the filtered list up to date; then read filteredIndex().
    void ensureFilteredIndex();
    const QHash<QUuid, int>& filteredIndex() const { return _filteredIndex; }
    // Several filter changes with one invalidation and one empty-filter check.
    void batchUpdateFilters(const std::function<void()>& changes);
    void resetFiltersIfEmpty();
    void rebuildIndex();
    const QHash<QUuid, int>& photoIndex() const { return _photoIndex; }
    // Verified position of `id` in `photos`.
    std::optional<int> idx(const QUuid& id) const;
    void pruneStaleSelections();
    // Keeps in the selection and the focus only the photos the list shows.
    void pruneHiddenSelections();
    // Drops from the selection and the focus what the list hides; folder rows stay.
    void dropHiddenPhotos();
    // Changes one entry in place (one write of `photos`). False when the id is not listed.
    bool updatePhoto(const QUuid& id, const std::function<void(PhotoItem&)>& edit);
    // The search text after the typing pause: applies it to the list and runs an "ai:" query.
    void searchTextSettled(const QString& text);

    // ==== sort orders ===========================================================================
    QList<PhotoItem> sortPhotos(const QList<PhotoItem>& items);
    // The number at the end of a file's base name.
    static std::optional<qint64> extractFileNumber(const QString& path);
    // Manual reorder: moves `id` into the place of `targetID`, switching to the custom order.
    void movePhoto(const QUuid& id, const QUuid& targetID);
    void movePhotos(const QSet<QUuid>& ids, const QUuid& targetID, bool insertBefore);

    // ==== selection and keyboard moves ==========================================================
    // A click on a photo; the keyboard goes back to the window's key handler.
    void selectPhoto(const QUuid& id, bool cmdKey, bool shiftKey);
    // The same click for a view that keeps the keyboard itself (the filmstrip).
    void selectPhotoKeepingKeys(const QUuid& id, bool cmdKey, bool shiftKey);
    // The photo the next Shift-click range starts from: where the first Shift-click after a plain
    // click set it, else the focus. The arrows keep an anchor of their own, which no click
    // touches. Each anchor stays with the photo it was taken on (a sort or a filter moves it, a
    // list read anew drops it); opening a folder clears both.
    std::optional<QUuid> shiftRangeStart();
    // A click in a view with its own click rules (the grid) made `photo` the start of the next
    // Shift-click range; the arrows' anchor stays.
    void setShiftRangeStart(const std::optional<QUuid>& photo);
    void selectAll();
    void deselectAll();
    void restoreKeyFocus();
    void selectLeft(bool shift, bool cmd);
    void selectRight(bool shift, bool cmd);
    void selectUp(bool shift, bool cmd);
    void selectDown(bool shift, bool cmd);
    void moveSelection(qint64 offset, bool shiftKey, bool cmdKey);
    // A view's own order of the visible entries (the table list sorts by its header): the entries
    // of filteredPhotos() in that order, with each id's position there.
    struct DisplayOrder {
        const QList<PhotoItem>& photos;
        const QHash<QUuid, int>& positions;
    };
    // One arrow step through `order`; bursts and the shift anchor are the same as in the store's
    // own order, so a range begun in one view extends from the same photo in another.
    void moveSelection(qint64 offset, bool shiftKey, bool cmdKey, const DisplayOrder& order);
    // Work once the focus has stayed on `id` for `delay` seconds outside navigation.
    void scheduleSelectionIdleWork(const QUuid& id, double delay);
    // The end of a navigation burst (its timer, or a held key let go: then at once); the focus's
    // idle work follows after `idleDelay` seconds.
    void endNavigationBurst(double idleDelay);

    // ==== derived counts and selection views ====================================================
    int photoCount();
    int ratingCount(int stars);
    int colorLabelCount(ColorLabel label);
    QStringList availableAICategories();
    std::optional<PhotoItem> selectedPhoto() const;
    QList<PhotoItem> multiSelectedPhotos();
    int selectionCount() const { return selectedPhotoIDs->size(); }
    // The selected entries that are photos: a folder or the parent-folder cell is not one.
    int selectedPhotoCount() const;
    bool hasAnalyzedForSmartSelect() const;
    int columnsPerRow() const;

    // ==== view settings =========================================================================
    void applyPerformanceProfile();
    void autoOptimizeOnFirstLaunch();
    // "defaultThumbnailSize" becomes the grid size when it changed since it was last applied (and at
    // start while no size of the user's own is saved); applying other settings keeps the user's zoom.
    void applySettingsFromDefaults();
    void setLayoutMode(LayoutMode mode);
    void toggleMetadataOverlay();
    QColor previewBackgroundColor() const;
    // Six hexadecimal digits with an optional leading '#'; nullopt for anything else.
    static std::optional<QColor> colorFromHex(const QString& text);

    // ==== background progress ===================================================================
    // Folder loads call this before they fill the list: counting starts again.
    void resetCacheProgress();
    bool isPreloadingThumbs() const;
    QString thumbsETA() const;
    bool isConverting() const;
    QString conversionETA() const;
    // The clock that progress start times are taken on.
    static double absoluteTime();

    // ==== saved filter sets =====================================================================
    void saveCollections();
    void loadCollections();
    static QByteArray encodeCollections(const QList<SmartCollection>& collections);
    static std::optional<QList<SmartCollection>> decodeCollections(const QByteArray& json);

    // ==== undo ===================================================================================
    void pushUndo(const QString& action, const QSet<QUuid>& photoIDs);
    void appendUndo(UndoEntry entry);
    void appendPasteUndo(PasteUndoRecord record);
    void undo();

    // ==== batch rename ===========================================================================
    // The new base name (no extension) the rename pattern gives `photo` at 0-based position
    // `index` of a batch: "{date}" (capture date, else the file's date, in `dateFormat`), "{time}"
    // (HHmmss), "{camera}", "{seq}" (index + seqStart, at least seqDigits digits) and "{original}"
    // are replaced in that order, doubled separators collapsed and "_", "-", "." trimmed at both
    // ends. May be empty. Pure; the file is read only when the EXIF summary lacks the date or the
    // camera model. Any thread.
    static QString previewRename(const PhotoItem& photo, const QString& pattern, int index,
                                 const QString& dateFormat, int seqDigits, int seqStart);

    // ==== toast ==================================================================================
    void showToastMessage(const QString& message);

    // ==== folder loading (forwarded to the folders area) =========================================
    // Saves the marks of the list on screen that still wait for their save. Every way of leaving
    // a list (another folder, back and forward, a drop, the start screen, quit) calls it first.
    void flushPendingRatings();
    void loadFolder(const QString& folder, bool restoreRatings);
    void restoreLastSession();
    // The folder the start is about to reopen (as restoreLastSession finds it), until it runs.
    std::optional<QString> folderToReopen();
    void updateFolderSizeCache();

signals:
    void listChanged();
    void selectionChanged();
    void filtersChanged();
    void settingsChanged();
    void progressChanged();
    void sheetsChanged();

private:
    bool reopenPending_ = false;
    void fieldWritten(StoreArea area, const std::function<void()>& hook) override;
    void flushAnnouncements();

    void readInitialSettings();
    void installHooks();
    void startUp();
    void migrateToV8_6_2DefaultsIfNeeded();
    void migrateLegacySelectionDefaultsIfNeeded();
    void restoreStoredLayoutAndSort();
    bool lastFolderReachable();

    QList<PhotoItem> computeFilteredPhotos();
    void recycleFilteredLocked();
    void queueToast(const QString& message);
    void executeMoveSelection(qint64 offset, bool shiftKey, bool cmdKey, const DisplayOrder* order);
    void markNavigationBurstIfNeeded();
    void scheduleUnthrottle();
    void scheduleNavigationIdleCleanup();
    void focusChanged();
    void refreshDerivedCountsIfNeeded();
    void triggerAITextSearchIfNeeded(const QString& text);
    void folderChanged();
    void writeSetting(const char* key, const QVariant& value);
    void scheduleSplitSave(const char* key, double value);

    StoreServices services_;
    UserDefaults* defaults_;
    unsigned pendingAreas_ = 0;
    int changeDepth_ = 0;

    // Position index of `photos`.
    QHash<QUuid, int> _photoIndex;

    // Filtered-list cache: filterLock guards these four fields (readers on other threads).
    mutable std::mutex filterLock;
    // Keys are values of photosVersion; -1 when there is none.
    std::optional<QList<PhotoItem>> _cachedFiltered;
    int _cacheKey = -1;
    QHash<QUuid, int> _filteredIndex;
    int _filteredIndexVersion = -1;
    FilteredSnapshot lastSnapshot_;
    // The storage of the last dropped list, refilled by the next computation when nobody holds it:
    // touching fresh memory for tens of thousands of entries costs more than filling them.
    QList<PhotoItem> spareFiltered_;
    bool _resettingFiltersIfEmpty = false;
    std::unique_ptr<SortKeyCache> sortKeys_;

    // Derived counts (main thread).
    int _cachedPhotoCount = 0;
    QHash<int, int> _cachedRatingCounts;
    QHash<ColorLabel, int> _cachedColorLabelCounts;
    QStringList _cachedAICategories;
    int _derivedCountsKey = -1;


    std::atomic<bool> _analysisCancel{false};

    // The photos the two Shift anchors were taken on.
    std::optional<QUuid> shiftClickAnchorPhoto_;
    std::optional<QUuid> shiftAnchorPhoto_;
    void clearShiftAnchors();

    // Navigation bursts and loader throttling.
    double lastNavigationMoveTime_ = 0;
    WorkSlot navigationBurstWork;
    WorkSlot unthrottleWork;
    WorkSlot navigationIdleCleanupWork;
    WorkSlot searchDebounce;
    WorkSlot toastHide_;
    std::optional<QString> undoFolder_;
    // Counts the undo records of both stacks as they are made.
    quint64 undoSteps_ = 0;

    // Observer registrations, removed first thing when the store goes.
    QList<quint64> observerTokens_;
};
