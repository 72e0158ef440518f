#include "app/BackgroundHooks.h"

#include "store/PhotoStore.h"

#include <QDir>
#include <QFileInfo>

BackgroundHooks::BackgroundHooks(PhotoStore& store, BackgroundServices services, QObject* parent)
    : QObject(parent), store_(store), services_(std::move(services)) {
    shared_->store.store(&store_);
    lastFocus_ = store_.selectedPhotoID();
    lastFolder_ = store_.folderURL();
    lastVersion_ = store_.photosVersion();
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::progressChanged,
                        &PhotoStore::settingsChanged, &PhotoStore::filtersChanged})
        connect(&store_, signal, this, &BackgroundHooks::storeChanged);
    storeChanged();
}

BackgroundHooks::~BackgroundHooks() {
    // Providers that outlive the window answer as if the store were gone.
    shared_->store.store(nullptr);
    sweepPrepareWork_.cancel();
}

void BackgroundHooks::installProviders() {
    std::weak_ptr<Shared> weak = shared_;
    auto flag = [weak](std::atomic<bool> Shared::*member) {
        return [weak, member] {
            const auto s = weak.lock();
            return s && s->store.load() && (s.get()->*member).load();
        };
    };
    SweeperProviders p;
    p.isSlowDiskProvider = services_.isSlowDisk ? services_.isSlowDisk : [] { return false; };
    p.isBusyProvider = flag(&Shared::busy);
    p.isScrollingProvider = services_.isGridScrolling ? services_.isGridScrolling : [] { return false; };
    p.isRecursiveScanProvider = flag(&Shared::recursiveScan);
    p.isRecursiveModeProvider = flag(&Shared::recursiveMode);
    p.aggressiveModeProvider = flag(&Shared::aggressive);
    const auto source = services_.previewSourceURL;
    p.resolveDecodeURLProvider = [weak, source](const QString& path) -> std::optional<QString> {
        const auto s = weak.lock();
        if (!s || !s->store.load())
            return std::nullopt;
        std::lock_guard<std::mutex> lock(s->listLock);
        // One index per list, not one walk of the list per file asked.
        if (s->decodeSourcesStale) {
            s->decodeSources.clear();
            s->decodeSources.reserve(s->list.size());
            for (const PhotoItem& item : std::as_const(s->list))
                if (!s->decodeSources.contains(item.jpgURL))
                    s->decodeSources.insert(item.jpgURL, source ? source(item) : item.jpgURL);
            s->decodeSourcesStale = false;
        }
        const auto it = s->decodeSources.constFind(path);
        if (it == s->decodeSources.constEnd())
            return std::nullopt;
        return *it;
    };
    providers_ = p;
    if (services_.installSweeperProviders)
        services_.installSweeperProviders(providers_);
}

void BackgroundHooks::storeChanged() {
    // Values the sweeper may read off the main thread are published here.
    shared_->busy = store_.isLoading() || store_.isConverting() || store_.isAnalyzing() || store_.isPreloadingThumbs();
    shared_->recursiveScan = store_.isRecursiveScanInProgress();
    shared_->recursiveMode = store_.isRecursiveMode();
    shared_->aggressive = store_.aggressiveCache();

    if (store_.selectedPhotoID() != lastFocus_) {
        lastFocus_ = store_.selectedPhotoID();
        if (services_.notifySweeperActivity)
            services_.notifySweeperActivity();
    }
    if (store_.folderURL() != lastFolder_) {
        lastFolder_ = store_.folderURL();
        if (services_.switchVisualSearchFolder) {
            services_.switchVisualSearchFolder(lastFolder_, store_.visualSearchActive(), [this](bool restored) {
                store_.visualSearchActive = restored;
                store_.invalidateFilterCache();
            });
        }
    }
    if (store_.photosVersion() != lastVersion_) {
        lastVersion_ = store_.photosVersion();
        listChanged();
    }
}

void BackgroundHooks::listChanged() {
    {
        std::lock_guard<std::mutex> lock(shared_->listLock);
        shared_->list = store_.photos();
        shared_->decodeSourcesStale = true;
    }
    const std::optional<QString> folder = store_.folderURL();
    if (!folder)
        return; // an earlier pending preparation stays scheduled
    const QString path = *folder;
    sweepPrepareWork_.schedule(0.5, [this, path] {
        if (store_.isRecursiveMode()) {
            if (services_.cancelSweeper)
                services_.cancelSweeper();
            return;
        }
        // The folder may have changed since: its own listing schedules its own pass. A list still
        // holding the previous folder's photos would make this folder's index and sweeper drop
        // every entry of its own and take the other folder's.
        if (store_.folderURL() != path)
            return;
        const QString inFolder = QDir::cleanPath(path);
        QStringList files;
        bool ownPhoto = false;
        for (const PhotoItem& p : store_.photos())
            if (!p.isFolder && !p.isParentFolder) {
                files.append(p.jpgURL);
                ownPhoto = ownPhoto || QDir::cleanPath(QFileInfo(p.jpgURL).absolutePath()) == inFolder;
            }
        if (files.isEmpty() || !ownPhoto)
            return;
        if (services_.prepareSweeperForFolder)
            services_.prepareSweeperForFolder(path, files);
        if (store_.aggressiveCache() && services_.imageEncoderAvailable && services_.imageEncoderAvailable() &&
            services_.startSemanticIndexing)
            services_.startSemanticIndexing(path, files);
    });
}
