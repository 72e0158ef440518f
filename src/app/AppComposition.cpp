#include "app/AppComposition.h"

#include "input/OpenWith.h"

#include "app/AppServices.h"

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
