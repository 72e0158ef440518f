#include "app/AppComposition.h"

#include "input/OpenWith.h"

#include "app/AnalysisWiring.h"
#include "app/AppServices.h"
#include "adjustments/DevelopPipeline.h"
#include "adjustments/DevelopStore.h"
#include "export/ExportHooks.h"

#include "folders/FolderLoader.h"
#include "input/KeyCaptureView.h"
#include "model/SystemSpec.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QWidget>

AppComposition::AppComposition() {
    folders_ = std::make_unique<FolderLoader>();
    StoreServices services;
    folders_->fillStoreServices(services);
    // Keyboard focus goes back to the window's key capture view after a click.
    services.restoreKeyFocus = [] {
        if (QWidget* window = QApplication::activeWindow())
            KeyCaptureView::restoreFocus(window);
    };
    AppServices::fillStoreServices(services);
    store_ = std::make_unique<PhotoStore>(services);
    folders_->attach(store_.get());
    services_ = std::make_unique<AppServices>(*store_, *folders_);
    AppServices::fillViews(views_);
    services_->fillActions(actions_);
    AnalysisWiring::fillActions(*store_, actions_);

    FolderLoader* folders = folders_.get();
    actions_.openFolder = [folders] { folders->openFolder(); };
    actions_.openZipFile = [folders](const QString& path) { folders->openZipFile(path); };
    actions_.navigateBack = [folders] { folders->navigateBack(); };
    actions_.navigateForward = [folders] { folders->navigateForward(); };
    actions_.exitRecursiveMode = [folders] { folders->exitRecursiveMode(); };
    actions_.clearDiskThumbnailCache = [] { DiskThumbnailCache::shared().clearAll(); };
    actions_.machineSummary = [] { return SystemSpec::shared().debugSummary(); };
    actions_.cachedThumbnail = [](const QString& path) { return ThumbnailCache::shared().get(path); };
    actions_.revealInFileManager = &OpenWith::revealInFileManager;
    // Exports show their folder when done; adjusted photos are exported through the develop render.
    ExportHooks::shared().openFolder = [](const QString& folder) { OpenWith::openWithDefault(folder); };
    ExportHooks::shared().hasDevelopAdjustments = [](const QString& path) {
        return DevelopStore::shared().hasAdjustments(path);
    };
    ExportHooks::shared().renderToJPEG = [](const QString& source, const QString& dest, double quality) {
        return DevelopPipeline::renderToJPEG(source, DevelopStore::shared().get(source), dest, quality);
    };
}

bool AppComposition::marksSettled() const {
    return services_->marksSettled();
}

AppComposition::~AppComposition() {
    // The window goes first; then the services (pending marks are saved), the store, then what it calls.
    services_.reset();
    store_.reset();
    folders_.reset();
}
