#pragma once

#include "grid/GridCellRules.h"
#include "grid/GridGeometry.h"
#include "grid/GridScrollThrottle.h"
#include "grid/GridSelection.h"
#include "platform/WorkQueue.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>

class GridThumbnailSource;
class PhotoGridModel;
class PhotoStore;
class QMenu;
class ThumbnailCollectionViewItem;

// The default thumbnail grid: the store's visible list as cells in rows, sized from the store's
// thumbnail size. It owns the column count (published to the store), mirrors selection and focus
// both ways, keeps the thumbnail loader busy only around what is on screen, and has its own keys,
// clicks, rubber band, drag out, reorder drops and photo menu.
class ThumbnailCollectionView : public QAbstractItemView {
    Q_OBJECT
public:
    ThumbnailCollectionView(PhotoStore& store, QWidget* parent = nullptr, GridThumbnailSource* thumbs = nullptr);
    ~ThumbnailCollectionView() override;

    // The grid made last (nothing when none is alive); other parts ask it whether it scrolls.
    static ThumbnailCollectionView* activeCoordinator();
    static bool isGridScrolling();

    PhotoStore& store() const { return store_; }
    PhotoGridModel& gridModel() const { return *model_; }
    ThumbnailCollectionViewItem& cellPainter() const { return *cells_; }
    const GridGeometry::Layout& layout() const { return layout_; }
    bool isScrollingNow() const { return isScrollingNow_; }

    // Brings the grid up to date with the store now (otherwise once per event-loop turn).
    void flushUpdates();
    // Paints the visible cells again (marks fed from outside the store changed).
    void redrawCells();
    // Rectangle of item `row` in viewport coordinates.
    QRect itemViewportRect(int row) const;
    // Items currently on screen; nothing when none.
    std::optional<std::pair<int, int>> visibleItems() const;
    // Tells the loader which thumbnails are still wanted (the visible items and a margin).
    void syncViewportToLoader();

    // The menu for an item (nothing: empty space). Caller owns the menu. In the alternative look
    // empty space has its own menu, folders theirs, and the parent row none (null).
    QMenu* buildContextMenu(std::optional<int> row);
    // Selects the clicked item alone unless it already belongs to the selection (menu target).
    void selectForContextMenu(int row);
    // What the grid shows in place of cells while the visible list is empty (every look and the
    // list mode's host use it); nothing while entries are listed.
    std::optional<GridCellRules::EmptyState> emptyState() const;

    // Mime data of a drag of `row` (what a drag started on it carries) and marks it as this
    // grid's own drag, so that a drop of it reorders.
    class QMimeData* beginDrag(int row);
    void endDrag();

    // QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    void hideEvent(QHideEvent* event) override;
    void liftViewportRestriction();
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void scheduleUpdate();
    void updateFromStore();
    void syncSelection();
    bool rawPictures() const;
    void relayout();
    void publishColumns();
    void handleScroll(int y);
    void releaseFarRows();
    void handleThumbnails(const QSet<QString>& paths);
    void applyState(const GridSelection::State& state);
    GridSelection::State currentState() const;
    QPoint contentPoint(const QPoint& viewportPoint) const;
    void updateMarquee(const QPoint& viewportPoint);
    bool isOwnDrag(const class QMimeData* mime) const;
    bool isFolderRowAt(const QPoint& viewportPoint) const;
    void updateHover(const std::optional<QPoint>& viewportPoint);
    void applyCellContext();
    GridGeometry::Look look() const;
    bool scrollToFocus();
    void showLazyPhotoMenu(int row, const QPoint& globalPos);
    void paintEmptyState(QPainter& p, const GridCellRules::EmptyState& state);

    PhotoStore& store_;
    PhotoGridModel* model_;
    GridThumbnailSource* thumbs_;
    QPointer<GridThumbnailSource> thumbsGuard_;  // a source made by the caller may go first
    ThumbnailCollectionViewItem* cells_;
    GridGeometry::Layout layout_;

    // State taken from the store at the last update.
    double thumbnailSize_ = 120;
    bool showFileExtension_ = true;
    bool showFileTypeBadge_ = true;
    bool lazyLook_ = false;
    int lastScrollTrigger_ = 0;
    double lastRecursiveReloadAt_ = -1e9;
    bool wasRecursiveScanInProgress_ = false;
    bool updateQueued_ = false;
    WorkSlot recursiveTrailing_;

    // Scrolling bookkeeping.
    int lastScrollY_ = 0;
    double lastViewportSyncAt_ = -1e9;
    bool isScrollingNow_ = false;
    WorkSlot scrollIdleWork_;
    QSet<QString> lastKept_;  // the wanted set the last viewport sync gave the loader
    WorkSlot farRowsRelease_;
    double lastFarRowsReleaseAt_ = 0;  // or when the scroll began
    GridScrollThrottle scrollThrottle_;

    // Mouse: press, rubber band, drag.
    std::optional<QPoint> pressPoint_;        // content coordinates
    std::optional<int> pressRow_;
    bool pressDeferredCollapse_ = false;
    Qt::KeyboardModifiers pressModifiers_;
    bool marqueeActive_ = false;
    QSet<QUuid> marqueeBase_;
    QRect marqueeBand_;                       // content coordinates
    bool dragStarted_ = false;
    QString dragToken_;                       // of the drag this grid runs now
    std::optional<QUuid> dropTargetID_;
    std::optional<QUuid> hoveredID_;
    bool dropLeading_ = true;
};
