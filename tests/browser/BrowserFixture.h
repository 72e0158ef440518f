#pragma once

#include "grid/GridActions.h"
#include "grid/GridThumbnails.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A store on a manual clock with real thumbnail caches in a temporary folder, for the browser
// views' tests. Folder loads are recorded instead of run.
class BrowserFixture : public ::testing::Test {
protected:
    struct Loads : FolderLoading {
        QList<QPair<QString, bool>> loads;
        void loadFolder(const QString& folder, bool restore) override { loads.append({folder, restore}); }
    };

    BrowserFixture() : scoped(clock) {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        services.defaults = defaults.get();
        services.folderLoading = &folders;
        services.performanceTier = [] { return 1; };
        store = std::make_unique<PhotoStore>(services);
        store->sortMode = SortMode::nameAsc;
        memory = std::make_unique<ThumbnailCache>();
        disk = std::make_unique<DiskThumbnailCache>(dir.filePath("t"), dir.filePath("t.index"));
        thumbs = std::make_unique<GridThumbnailSource>(GridThumbnailSource::Backends{memory.get(), disk.get(), nullptr});
        GridActions::shared() = GridActions{};
    }
    // Subclasses drop their views first (after `GridThumbnailSource::waitForIdle()`).
    ~BrowserFixture() override {
        GridThumbnailSource::waitForIdle();
        GridActions::shared() = GridActions{};
        thumbs.reset();
        store.reset();
        disk->waitForBackgroundWork();
        drain();
    }
    static void drain() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Shows `list` as the folder "/shoot"; returns what the store lists.
    QList<PhotoItem> showInShoot(const QList<PhotoItem>& list) {
        store->folderURL = QStringLiteral("/shoot");
        store->photos = list;
        return store->filteredPhotos();
    }

    QTemporaryDir dir;
    ManualClock clock;
    ScopedClock scoped;
    std::unique_ptr<UserDefaults> defaults;
    Loads folders;
    StoreServices services;
    std::unique_ptr<PhotoStore> store;
    std::unique_ptr<ThumbnailCache> memory;
    std::unique_ptr<DiskThumbnailCache> disk;
    std::unique_ptr<GridThumbnailSource> thumbs;
};
