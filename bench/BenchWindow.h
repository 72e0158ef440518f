#pragma once

// The application as it ships, for the benchmarks that drive its window.

#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/KeyCaptureView.h"
#include "store/PhotoStore.h"
#include "thumbnails/ThumbnailCache.h"

#include <QSize>
#include <QString>
#include <QTest>
#include <QUrl>

namespace BenchSupport {

// The shipped window with its culling keys, shown at `size`.
struct ComposedWindow {
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    MainWindow& window = *shell.window;

    explicit ComposedWindow(QSize size) {
        window.resize(size);
        shell.show();
        window.activateWindow();
    }
    PhotoStore& store() { return parts.store(); }
    // False when the window was not on the screen in time.
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    // The folder dropped on the window, as the photographer opens it; false when it was refused.
    bool drop(const QString& folder) { return window.handleDrop({QUrl::fromLocalFile(folder)}); }
    ThumbnailCollectionView* grid() { return window.findChild<ThumbnailCollectionView*>(); }
};

// The photo cells the grid shows, and how many of them have their thumbnail to draw (the cells
// draw from the memory cache).
struct VisibleCells {
    int shown = 0;
    int drawn = 0;
};
inline VisibleCells visibleCells(ThumbnailCollectionView* grid) {
    VisibleCells cells;
    if (!grid || !grid->isVisible()) return cells;
    const auto rows = grid->visibleItems();
    if (!rows) return cells;
    for (int row = rows->first; row <= rows->second; ++row) {
        const PhotoItem* item = grid->gridModel().photoAt(row);
        if (!item || item->isFolder || item->isParentFolder) continue;
        if (!grid->itemViewportRect(row).intersects(grid->viewport()->rect())) continue;
        ++cells.shown;
        if (ThumbnailCache::shared().contains(grid->gridModel().sourceAt(row))) ++cells.drawn;
    }
    return cells;
}

// Whether every photo cell the grid shows has its thumbnail to draw; false while it shows none.
inline bool visibleCellsHaveThumbnails(ThumbnailCollectionView* grid) {
    const VisibleCells cells = visibleCells(grid);
    return cells.shown > 0 && cells.drawn == cells.shown;
}

}  // namespace BenchSupport
