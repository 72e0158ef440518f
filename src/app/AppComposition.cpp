#include "app/AppComposition.h"

#include "input/OpenWith.h"
#include "input/RawEditorLauncher.h"

#include "app/AnalysisWiring.h"
#include "app/AppServices.h"
#include "app/SearchWiring.h"
#include "app/StartupTask.h"
#include "app/DriveWiring.h"
#include "app/CardBackupWiring.h"
#include "app/ClientSelectWiring.h"
#include "app/ClientViewsWiring.h"
#include "adjustments/DevelopPipeline.h"
#include "adjustments/DevelopStore.h"
#include "drive/KeychainService.h"
#include "export/ExportHooks.h"

#include "folders/FolderLoader.h"
#include "matching/BreadcrumbPathView.h"
#include "matching/DisabledGuide.h"
#include "matching/StartupView.h"
#include "input/KeyCaptureView.h"
#include "model/SystemSpec.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/ProcessMemory.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "settings/PerformanceMonitor.h"
#include "settings/SettingsEffects.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsKeys.h"
#include "settings/UpdateService.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "thumbnails/CacheSweeper.h"
#include "thumbnails/InitialPreviewGenerator.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

AppComposition::AppComposition() {
    ProcessMemory::configure();
    // Temporary files of writes a crash cut short (settings, records, cache indexes) go at start.
    // Of the cache folders only the top is looked at: the thumbnail cache sweeps its own folder in
    // the walk it makes at start anyway, the preview cache when it trims its folder, and the rest
    // (logs, unpacked archives) gets no temporaries of ours.
    ConcurrentQueue::global(Qos::utility).async([] {
        for (const QString& folder : {AppPaths::configDir(), AppPaths::dataDir()})
            AtomicFile::sweepStaleTemporaries(folder, AtomicFile::Place::own, true);
        AtomicFile::sweepStaleTemporaries(AppPaths::cacheDir(), AtomicFile::Place::own);
    });
    folders_ = std::make_unique<FolderLoader>();
    StoreServices services;
    folders_->fillStoreServices(services);
    // Keyboard focus goes back to the window's key capture view after a click.
    services.restoreKeyFocus = [] {
        if (QWidget* window = QApplication::activeWindow())
            KeyCaptureView::restoreFocus(window);
    };
    AppServices::fillStoreServices(services);
    SearchWiring::fillStoreServices(services);
    CardBackupWiring::fillStoreServices(services);
    store_ = std::make_unique<PhotoStore>(services);
    // A folder that has just opened takes the keys: a button the start screen or a dialog left the
    // keyboard on would eat the arrows. A field being typed in, or a photo view, keeps them.
    QObject::connect(folders_.get(), &FolderLoader::folderLoaded, folders_.get(), [] {
        if (QWidget* window = QApplication::activeWindow()) KeyCaptureView::restoreFocusToPhotos(window);
    });
    // The settings window's switches that act at once, and what it opens.
    SettingsHooks::shared().startMemoryCardMonitoring = services.startMemoryCardMonitoring;
    SettingsHooks::shared().openFolder = [](const QString& folder) { OpenWith::openWithDefault(folder); };
    SettingsHooks::shared().saveGoogleClientSecret = [](const QString& secret, QString* why) {
        const QString item = QString::fromLatin1(KeychainService::clientSecretItem);
        return secret.isEmpty() ? KeychainService::remove(item, why) : KeychainService::save(item, secret, why);
    };
    SettingsHooks::shared().hasGoogleClientSecret = [] {
        const auto stored = KeychainService::read(QString::fromLatin1(KeychainService::clientSecretItem));
        return stored && !stored->isEmpty();
    };
    new SettingsEffects(*store_, UserDefaults::standard(), store_.get());
    folders_->attach(store_.get());
    services_ = std::make_unique<AppServices>(*store_, *folders_);
    AppServices::fillViews(views_);
    services_->fillActions(actions_);
    AnalysisWiring::fillActions(*store_, actions_);
    SearchWiring::fillActions(*store_, actions_);
    DriveWiring::fillActions(*store_, actions_, views_);
    ClientSelectWiring::fillActions(actions_);
    ClientViewsWiring::fillActions(actions_);
    // A disk cache of another layout is emptied before any thumbnail is made: emptied under the
    // thumbnails of the folder reopened below, each would be made twice and some lost.
    actions_.clearDiskThumbnailCache = [] { DiskThumbnailCache::shared().clearAll(); };
    StartupTask::checkThumbnailCacheVersion(store_->defaults(), actions_.clearDiskThumbnailCache);
    // A start that reopens the last folder makes its thumbnails while the window is built.
    if (const auto folder = store_->folderToReopen())
        folders_->prepareFolder(*folder);

    FolderLoader* folders = folders_.get();
    actions_.openFolder = [folders] { folders->openFolder(); };
    actions_.openZipFile = [folders](const QString& path) { folders->openZipFile(path); };
    actions_.navigateBack = [folders] { folders->navigateBack(); };
    actions_.navigateForward = [folders] { folders->navigateForward(); };
    actions_.exitRecursiveMode = [folders] { folders->exitRecursiveMode(); };
    actions_.machineSummary = [] { return SystemSpec::shared().debugSummary(); };
    actions_.cachedThumbnail = [](const QString& path) { return ThumbnailCache::shared().get(path); };
    actions_.revealInFileManager = &OpenWith::revealInFileManager;
    // The update check and the performance log.
    actions_.checkForUpdate = [](bool userInitiated) { UpdateService::shared().checkForUpdate(userInitiated); };
    actions_.isCheckingForUpdate = [] { return UpdateService::shared().isChecking; };
    actions_.currentVersion = [] { return UpdateService::shared().currentVersion; };
    actions_.upToDateAlertRaised = [] { return UpdateService::shared().showUpToDateAlert; };
    actions_.lowerUpToDateAlert = [] { UpdateService::shared().showUpToDateAlert = false; };
    actions_.startPerformanceMonitor = [] { PerformanceMonitor::shared().start(); };
    // Exports show their folder when done; adjusted photos are exported through the develop render.
    ExportHooks::shared().openFolder = [](const QString& folder) {
        if (SettingsKeys::boolValue(UserDefaults::standard(), QStringLiteral("openFinderAfterExport"), true))
            OpenWith::openWithDefault(folder);
    };
    ExportHooks::shared().openInEditor = [](const QStringList& files) {
        return RawEditorLauncher::openInEditor(UserDefaults::standard(), files);
    };
    ExportHooks::shared().hasDevelopAdjustments = [](const QString& path) {
        return DevelopStore::shared().hasAdjustments(path);
    };
    ExportHooks::shared().renderToJPEG = [](const QString& source, const QString& dest, double quality) {
        return DevelopPipeline::renderToJPEG(source, DevelopStore::shared().get(source), dest, quality);
    };

    // The start screen, the path bar and the compare notice.
    actions_.showCompareDisabled = &DisabledGuide::showCompareDisabled;
    StartupHooks startup;
    startup.version = QStringLiteral(KORVANEL_VERSION);
    startup.loadFolder = [folders](const QString& folder, std::function<void()> loaded) {
        // One-shot: the first completed load of that folder.
        auto connection = std::make_shared<QMetaObject::Connection>();
        const QString wanted = QDir::cleanPath(folder);
        *connection = QObject::connect(folders, &FolderLoader::folderLoaded, folders,
                                       [connection, wanted, loaded](const QString& done) {
                                           if (done != wanted) return;
                                           QObject::disconnect(*connection);
                                           loaded();
                                       });
        folders->loadFolder(folder, true);
    };
    if (const auto importFile = actions_.importSelectionFile) {
        startup.importSelection = [importFile](const QString& file, std::function<void(bool)> done) {
            importFile(file, [done](std::optional<SelectionImportOutcome> outcome) { done(outcome.has_value()); });
        };
    }
    startup.openFolder = [](const QString& folder) { OpenWith::openWithDefault(folder); };
    views_.startupView = [startup](PhotoStore& store, QWidget* parent) -> QWidget* {
        return new StartupView(store, startup, parent);
    };
    views_.breadcrumbPathView = [](PhotoStore& store, QWidget* parent) -> QWidget* {
        return new BreadcrumbPathView(store, &OpenWith::revealInFileManager, parent);
    };
}

bool AppComposition::marksSettled() const {
    return services_->marksSettled();
}

quint64 AppComposition::marksSavedThrough() const { return services_->marksSavedThrough(); }

bool AppComposition::thumbnailsWorking() const { return services_->thumbnailsWorking(); }

AppComposition::~AppComposition() {
    // The window goes first; then the services (pending marks are saved), the store, then what it calls.
    SearchWiring::stop();
    // Preview decodes, their disk copies and thumbnail extractions end before the caches they
    // fill and the process's static objects go away.
    if (PreviewPipeline* previews = PreviewPipeline::sharedIfMade()) previews->cancelAndWait();
    // So does the idle-time sweep, which makes thumbnails on a thread of its own.
    CacheSweeper::shared().cancel();
    CacheSweeper::shared().waitForRun();
    ThumbnailLoader::shared().cancelAll();
    ThumbnailLoader::shared().waitForIdle();
    // As does the first-preview pass.
    InitialPreviewGenerator::shared().cancel();
    InitialPreviewGenerator::shared().waitForIdle();
    services_.reset();
    store_.reset();
    folders_.reset();
}
