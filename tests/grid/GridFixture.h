#pragma once

// A store on its own settings and a manual clock, a grid on test caches, and helpers for the
// grid's widget tests.

#include "grid/GridThumbnails.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionView.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QUuid& u, std::ostream* os) { *os << u.toString().toStdString(); }

struct RecordingFolderLoading : FolderLoading {
    QList<QPair<QString, bool>> loads;
    void loadFolder(const QString& folder, bool restoreRatings) override { loads.append({folder, restoreRatings}); }
};

class GridFixture {
public:
    GridFixture() : scoped_(clock) {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        services.defaults = defaults.get();
        services.folderLoading = &folders;
        services.performanceTier = [] { return 1; };
        memory = std::make_unique<ThumbnailCache>();
        disk = std::make_unique<DiskThumbnailCache>(dir.filePath(QStringLiteral("thumbs")),
                                                    dir.filePath(QStringLiteral("thumbs.index")));
    }
    ~GridFixture() {
        GridThumbnailSource::waitForIdle();
        grid.reset();
        thumbs.reset();
        if (loader) loader->waitForIdle();
        loader.reset();
        store.reset();
        disk->waitForBackgroundWork();
        QCoreApplication::processEvents();
    }

    PhotoStore& makeStore() {
        store = std::make_unique<PhotoStore>(services);
        store->sortMode = SortMode::nameAsc;
        return *store;
    }
    // `count` photos P000.JPG ... in the folder /shoot, optionally after a parent row and a folder.
    QList<PhotoItem> fill(int count, bool withFolders = false) {
        QList<PhotoItem> list;
        if (withFolders) {
            PhotoItem parent;
            parent.jpgURL = QStringLiteral("/");
            parent.isFolder = parent.isParentFolder = true;
            list << parent;
            PhotoItem sub;
            sub.jpgURL = QStringLiteral("/shoot/sub");
            sub.isFolder = true;
            list << sub;
        }
        for (int i = 0; i < count; ++i) {
            PhotoItem p;
            p.jpgURL = QStringLiteral("/shoot/P%1.JPG").arg(i, 3, 10, QLatin1Char('0'));
            p.fileModDate = QDateTime::fromMSecsSinceEpoch(1700000000000LL + i, Qt::UTC);
            list << p;
        }
        store->folderURL = QStringLiteral("/shoot");
        store->photos = list;
        return store->filteredPhotos();
    }
    // A loader on the fixture's caches, for the grid made next.
    ThumbnailLoader& makeLoader() {
        loader = std::make_unique<ThumbnailLoader>(*memory, *disk);
        return *loader;
    }
    ThumbnailCollectionView& makeGrid(int width = 16 + 4 * 142, int height = 600) {
        thumbs = std::make_unique<GridThumbnailSource>(
            GridThumbnailSource::Backends{memory.get(), disk.get(), loader.get()});
        grid = std::make_unique<ThumbnailCollectionView>(*store, nullptr, thumbs.get());
        grid->resize(width, height);
        grid->show();
        drain();
        return *grid;
    }
    static void drain() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QPoint centreOf(int row) const { return grid->itemViewportRect(row).center(); }

    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<UserDefaults> defaults;
    RecordingFolderLoading folders;
    StoreServices services;
    std::unique_ptr<PhotoStore> store;
    std::unique_ptr<ThumbnailCache> memory;
    std::unique_ptr<DiskThumbnailCache> disk;
    std::unique_ptr<ThumbnailLoader> loader;
    std::unique_ptr<GridThumbnailSource> thumbs;
    std::unique_ptr<ThumbnailCollectionView> grid;

private:
    ScopedClock scoped_;
};
