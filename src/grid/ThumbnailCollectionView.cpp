#include "grid/ThumbnailCollectionView.h"

#include "grid/FolderPreviewCache.h"
#include "grid/GridActions.h"
#include "grid/GridFileDrops.h"
#include "grid/GridCellRules.h"
#include "grid/GridFolderDrops.h"
#include "grid/GridMenus.h"
#include "grid/GridThumbnails.h"
#include "grid/PhotoContextMenuView.h"
#include "platform/ProcessMemory.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionItemView.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/FittedSize.h"
#include "platform/UserDefaults.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"
#include "thumbnails/CacheSweeper.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

QPointer<ThumbnailCollectionView>& activeGrid() {
    static QPointer<ThumbnailCollectionView> grid;
    return grid;
}

constexpr const char* reorderMime = "application/x-korvanel-grid-drag";
constexpr double scrollIdleDelay = 0.2;
// Once scrolling has rested this long, the pixels of rows more than farRowsScreens screens away
// are released: a long scroll through a large folder would otherwise keep every thumbnail.
constexpr double farRowsReleaseDelay = 3.0;
// ... and, while a scroll goes on, at most this often.
constexpr double farRowsReleaseWhileScrolling = 1.0;
constexpr int farRowsScreens = 5;
constexpr double viewportSyncInterval = 0.05;
constexpr int jumpDistance = 500;
constexpr int dragDistance = 8;
constexpr int marqueeDistance = 4;


} // namespace

ThumbnailCollectionView::ThumbnailCollectionView(PhotoStore& store, QWidget* parent, GridThumbnailSource* thumbs)
    : QAbstractItemView(parent), store_(store), model_(new PhotoGridModel(this)),
      thumbs_(thumbs ? thumbs : new GridThumbnailSource(this)), thumbsGuard_(thumbs_),
      cells_(new ThumbnailCollectionViewItem(*model_, thumbs_, this)),
      scrollThrottle_([this] { return scrollToFocus(); }) {
    activeGrid() = this;
    setObjectName(QStringLiteral("ThumbnailCollectionView"));
    model_->setThumbnailSource(thumbs_);
    setModel(model_);
    setItemDelegate(cells_);
    setSelectionMode(QAbstractItemView::NoSelection);  // the store holds the selection
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragEnabled(true);
    setDropIndicatorShown(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    connect(model_, &PhotoGridModel::rowsRedrawn, this, [this](int first, int last) {
        const auto vis = visibleItems();
        if (!vis) return;
        const int a = std::max(first, vis->first);
        const int b = std::min(last, vis->second);
        if (a > b) return;
        if (b - a > 64) {
            viewport()->update();
            return;
        }
        for (int i = a; i <= b; ++i) viewport()->update(itemViewportRect(i));
    });
    connect(thumbs_, &GridThumbnailSource::thumbnailsArrived, this, &ThumbnailCollectionView::handleThumbnails);
    connect(&FolderPreviewCache::shared(), &FolderPreviewCache::entryReady, this, [this](const QString& folder) {
        for (int row : model_->rowsOfSource(folder)) viewport()->update(itemViewportRect(row));
    });
    connect(&FolderPreviewCache::shared(), &FolderPreviewCache::cleared, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ThumbnailCollectionView::handleScroll);

    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::filtersChanged, &PhotoStore::settingsChanged,
                        &PhotoStore::selectionChanged})
        connect(&store_, signal, this, &ThumbnailCollectionView::scheduleUpdate);

    // The first state is taken at once, so a new grid shows the list without waiting.
    thumbnailSize_ = store_.thumbnailSize;
    showFileExtension_ = store_.showFileExtension;
    showFileTypeBadge_ = store_.showFileTypeBadge;
    lazyLook_ = store_.defaults().boolValue(QStringLiteral("useLazyVGrid"));
    viewport()->setMouseTracking(lazyLook_);
    lastScrollTrigger_ = store_.scrollTrigger;
    model_->setShowFileExtension(showFileExtension_);
    model_->apply(store_.filteredPhotos(), store_.photosVersion, rawPictures());
    applyCellContext();
    relayout();
    syncSelection();
    MainQueue::async(this, [this] { syncViewportToLoader(); });
}

ThumbnailCollectionView::~ThumbnailCollectionView() {
    liftViewportRestriction();
}

void ThumbnailCollectionView::liftViewportRestriction() {
    // A grid that shows nothing (hidden by another layout, or gone) must not keep limiting the
    // loader to its last viewport: the filmstrip and the other views ask for other files.
    const QPointer<GridThumbnailSource> thumbs = thumbsGuard_;
    if (thumbs && thumbs->loader()) thumbs->loader()->setActiveURLs({});
}

void ThumbnailCollectionView::hideEvent(QHideEvent* event) {
    QAbstractItemView::hideEvent(event);
    liftViewportRestriction();
}

ThumbnailCollectionView* ThumbnailCollectionView::activeCoordinator() { return activeGrid().data(); }

bool ThumbnailCollectionView::isGridScrolling() {
    const auto* grid = activeCoordinator();
    return grid && grid->isScrollingNow();
}

// ---- store to grid ----------------------------------------------------------------------------

void ThumbnailCollectionView::scheduleUpdate() {
    if (updateQueued_) return;
    updateQueued_ = true;
    MainQueue::async(this, [this] {
        if (updateQueued_) updateFromStore();
    });
}

void ThumbnailCollectionView::flushUpdates() { updateFromStore(); }

void ThumbnailCollectionView::redrawCells() { viewport()->update(); }

void ThumbnailCollectionView::applyCellContext() {
    ThumbnailCollectionViewItem::Context ctx;
    ctx.thumbnailSize = thumbnailSize_;
    ctx.showFileTypeBadge = showFileTypeBadge_;
    ctx.lazyLook = lazyLook_;
    ctx.pendingCut = store_.pendingCutPhotoIDs;
    ctx.textColor = palette().color(QPalette::Text);
    ctx.baseColor = palette().color(QPalette::Button);
    ctx.englishFolderTexts = FolderPreviewCache::englishTexts(store_.defaults().string(QStringLiteral("appLanguage")));
    ctx.folderPreviews = lazyLook_ && store_.showFolderPreview && !store_.isRecursiveMode;
    cells_->setContext(ctx);
}

void ThumbnailCollectionView::updateFromStore() {
    updateQueued_ = false;
    const QList<PhotoItem> list = store_.filteredPhotos();
    const double size = store_.thumbnailSize;
    const bool ext = store_.showFileExtension;
    const bool badge = store_.showFileTypeBadge;
    const bool lazy = store_.defaults().boolValue(QStringLiteral("useLazyVGrid"));

    const bool sizeChanged = size != thumbnailSize_;
    const bool lookChanged = lazy != lazyLook_;
    const bool switchesChanged = ext != showFileExtension_ || badge != showFileTypeBadge_ || lazy != lazyLook_;
    thumbnailSize_ = size;
    showFileExtension_ = ext;
    showFileTypeBadge_ = badge;
    lazyLook_ = lazy;
    viewport()->setMouseTracking(lazy);  // hovering tints cells in the alternative look
    if (!lazy) updateHover(std::nullopt);
    applyCellContext();
    model_->setShowFileExtension(ext);

    const bool scanning = store_.isRecursiveScanInProgress;
    const bool justFinished = wasRecursiveScanInProgress_ && !scanning;
    wasRecursiveScanInProgress_ = scanning;

    const bool listChanged = list.size() != model_->rowCount() || store_.photosVersion != model_->version() || lookChanged;
    bool reset = false;
    if (listChanged) {
        const double now = Clock::current().now();
        bool throttled = false;
        if (scanning && model_->rowCount() > 0 && !sizeChanged && !switchesChanged && !justFinished) {
            if (now - lastRecursiveReloadAt_ < 0.25) {
                throttled = true;
                // The last batch of a scan shows up even when nothing follows it.
                const double wait = 0.25 - (now - lastRecursiveReloadAt_);
                recursiveTrailing_.schedule(wait, [this] { scheduleUpdate(); });
            } else {
                lastRecursiveReloadAt_ = now;
            }
        }
        if (!throttled) {
            const int oldCount = model_->rowCount();
            reset = model_->apply(list, store_.photosVersion, rawPictures());
            if (reset || oldCount != model_->rowCount()) relayout();
        }
    }
    if (sizeChanged) cells_->dropScaledPictures();
    if (sizeChanged || lookChanged) relayout();
    if (switchesChanged || sizeChanged || (lazy && model_->rowCount() == 0)) viewport()->update();
    publishColumns();
    syncSelection();

    // A keyboard move asks for the focus to be brought into view (nearest edge, no animation).
    if (store_.scrollTrigger != lastScrollTrigger_) {
        lastScrollTrigger_ = store_.scrollTrigger;
        if (store_.selectedPhotoID.get()) {
            // The alternative look scrolls at most every 0.1 s while a key repeats.
            if (lazyLook_)
                scrollThrottle_.request(store_.isKeyRepeat);
            else
                scrollToFocus();
        }
    }
    if (reset) FolderPreviewCache::shared().forgetUnreadable();  // a new list tries unreadable folders again
    // Photos that came into the list (a file that appeared, a filter lifted) are wanted as soon as
    // they are on screen.
    if (listChanged) MainQueue::async(this, [this] { syncViewportToLoader(); });
}

bool ThumbnailCollectionView::rawPictures() const {
    // The alternative look pictures a JPG+RAW pair by its RAW file, the file it names.
    return lazyLook_ || store_.defaults().boolValue(QStringLiteral("preferRAWOverJPG"));
}

void ThumbnailCollectionView::syncSelection() {
    const std::optional<QUuid> focus = store_.selectedPhotoID.get();
    QSet<QUuid> selection = store_.selectedPhotoIDs;
    // The alternative look keeps an emptied selection empty: a click on empty space leaves the
    // focus on its photo without selecting it.
    if (focus && !selection.contains(*focus) && !(lazyLook_ && selection.isEmpty())) {
        if (selection.size() > 1)
            selection.insert(*focus);
        else
            selection = QSet<QUuid>{*focus};
        // The store learns the same on the next turn, unless it moved on meanwhile.
        QPointer<ThumbnailCollectionView> self(this);
        MainQueue::async(this, [self, focus] {
            if (!self) return;
            PhotoStore& s = self->store_;
            if (s.selectedPhotoID.get() != focus || s.selectedPhotoIDs->contains(*focus)) return;
            if (s.selectedPhotoIDs->size() > 1)
                s.selectedPhotoIDs.mutate([&](QSet<QUuid>& set) { set.insert(*focus); });
            else
                s.selectedPhotoIDs = QSet<QUuid>{*focus};
        });
    }
    model_->setSelection(selection, focus);
}

void ThumbnailCollectionView::publishColumns() {
    const int columns = layout_.columns;
    if (columns == store_.actualColumnsPerRow) return;
    QPointer<ThumbnailCollectionView> self(this);
    MainQueue::async(this, [self, columns] {
        if (!self) return;
        if (self->layout_.columns == columns && self->store_.actualColumnsPerRow != columns)
            self->store_.actualColumnsPerRow = columns;
    });
}

bool ThumbnailCollectionView::scrollToFocus() {
    const auto focus = store_.selectedPhotoID.get();
    if (!focus) return false;
    if (const auto row = model_->rowOf(*focus)) scrollTo(model_->index(*row), EnsureVisible);
    return true;
}

GridGeometry::Look ThumbnailCollectionView::look() const {
    return lazyLook_ ? GridGeometry::Look::alternative : GridGeometry::Look::collection;
}

void ThumbnailCollectionView::relayout() {
    layout_ = GridGeometry::Layout::make(viewport()->width(), thumbnailSize_, model_->rowCount(), look());
    updateGeometries();
    viewport()->update();
}

void ThumbnailCollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    relayout();
    publishColumns();
    MainQueue::async(this, [this] { syncViewportToLoader(); });
}

void ThumbnailCollectionView::updateGeometries() {
    const int h = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, layout_.contentHeight() - h));
    bar->setPageStep(std::max(1, h));
    bar->setSingleStep(std::max(1, layout_.rowHeight() / 3));
    horizontalScrollBar()->setRange(0, 0);
}

// ---- geometry -----------------------------------------------------------------------------------

QRect ThumbnailCollectionView::itemViewportRect(int row) const {
    return layout_.itemRect(row).translated(0, -verticalOffset());
}

QRect ThumbnailCollectionView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= layout_.count) return QRect();
    return itemViewportRect(index.row());
}

QModelIndex ThumbnailCollectionView::indexAt(const QPoint& point) const {
    const auto row = layout_.indexAt(contentPoint(point));
    return row ? model_->index(*row) : QModelIndex();
}

QPoint ThumbnailCollectionView::contentPoint(const QPoint& p) const { return p + QPoint(0, verticalOffset()); }

std::optional<std::pair<int, int>> ThumbnailCollectionView::visibleItems() const {
    const int top = verticalOffset();
    return layout_.visibleRange(top, top + viewport()->height());
}

void ThumbnailCollectionView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const QRect r = layout_.itemRect(index.row());
    const int top = verticalOffset();
    const int h = viewport()->height();
    int y = top;
    if (hint == PositionAtTop)
        y = r.top() - GridGeometry::inset;
    else if (hint == PositionAtBottom)
        y = r.bottom() + GridGeometry::inset - h;
    else if (hint == PositionAtCenter)
        y = r.center().y() - h / 2;
    else if (r.top() < top)
        y = r.top() - GridGeometry::inset;
    else if (r.bottom() > top + h)
        y = r.bottom() + 1 + GridGeometry::inset - h;
    verticalScrollBar()->setValue(y);
}

QModelIndex ThumbnailCollectionView::moveCursor(CursorAction, Qt::KeyboardModifiers) { return currentIndex(); }
int ThumbnailCollectionView::horizontalOffset() const { return 0; }
int ThumbnailCollectionView::verticalOffset() const { return verticalScrollBar()->value(); }
bool ThumbnailCollectionView::isIndexHidden(const QModelIndex&) const { return false; }
void ThumbnailCollectionView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}
QRegion ThumbnailCollectionView::visualRegionForSelection(const QItemSelection&) const { return QRegion(); }

// ---- painting -------------------------------------------------------------------------------------

std::optional<GridCellRules::EmptyState> ThumbnailCollectionView::emptyState() const {
    if (model_->rowCount() > 0) return std::nullopt;
    return GridCellRules::emptyState(store_.folderURL.get().has_value());
}

void ThumbnailCollectionView::paintEmptyState(QPainter& p, const GridCellRules::EmptyState& state) {
    // A 40-point symbol above an 18-point bold line, 12 apart, in the middle of the view.
    static const QFont font = AppTheme::systemFont(18, QFont::Bold);
    const QFontMetricsF fm(font);
    const double symbol = 40;
    const double total = symbol + 12 + fm.height();
    const QRectF area(viewport()->rect());
    const double top = area.center().y() - total / 2;
    const QRectF glyph(area.center().x() - symbol / 2, top, symbol, symbol);
    p.setRenderHint(QPainter::Antialiasing);
    // The named symbol from the bundled drawings, faint white.
    const QPixmap pm = Icons::pixmap(state.symbol, QColor(255, 255, 255, 77), int(symbol), viewport()->devicePixelRatioF());
    p.drawPixmap(glyph, pm, QRectF(pm.rect()));
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(QRectF(area.left(), glyph.bottom() + 12, area.width(), fm.height()), Qt::AlignCenter, state.text);
}

void ThumbnailCollectionView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    if (const auto empty = emptyState()) {
        paintEmptyState(p, *empty);
        return;
    }
    const QRect dirty = event->rect();
    const int top = verticalOffset();
    if (const auto range = layout_.visibleRange(top + dirty.top(), top + dirty.bottom() + 1)) {
        for (int i = range->first; i <= range->second; ++i) {
            const QRect r = itemViewportRect(i);
            if (r.intersects(dirty)) cells_->paintRow(p, r, i);
        }
    }
    // Drop bar in the gap on the side where a reorder drop would insert.
    if (dropTargetID_) {
        if (const auto row = model_->rowOf(*dropTargetID_)) {
            const QRect r = itemViewportRect(*row);
            const double x = dropLeading_ ? r.left() - 3 : r.right() + 4;
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(10, 132, 255));
            p.drawEllipse(QPointF(x, r.top() + 7), 5, 5);
            p.drawRect(QRectF(x - 1.5, r.top() + 12, 3, r.height() - 24));
            p.drawEllipse(QPointF(x, r.bottom() - 6), 5, 5);
        }
    }
    if (marqueeActive_ && !marqueeBand_.isEmpty()) {
        QColor fill = AppTheme::accent();
        fill.setAlphaF(0.15f);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::accent(), 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(marqueeBand_.translated(0, -top)).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
}

void ThumbnailCollectionView::handleThumbnails(const QSet<QString>& paths) {
    const auto vis = visibleItems();
    if (!vis) return;
    // Few arrivals: repaint their cells; many: one repaint of the viewport.
    if (paths.size() > 64) {
        viewport()->update();
        return;
    }
    for (const QString& path : paths)
        for (int row : model_->rowsOfSource(path))
            if (row >= vis->first && row <= vis->second) viewport()->update(itemViewportRect(row));
}

// ---- scrolling and the loader's viewport ----------------------------------------------------------

void ThumbnailCollectionView::scrollContentsBy(int, int dy) {
    viewport()->scroll(0, dy);
}

void ThumbnailCollectionView::handleScroll(int y) {
    const int oldY = lastScrollY_;
    lastScrollY_ = y;
    const bool wasScrolling = isScrollingNow_;
    isScrollingNow_ = true;
    QPointer<ThumbnailCollectionView> self(this);
    scrollIdleWork_.schedule(scrollIdleDelay, [self] {
        if (!self) return;
        self->isScrollingNow_ = false;
        // Where the scroll came to rest is what is wanted, whatever the last sync on the way saw.
        self->syncViewportToLoader();
    });
    farRowsRelease_.schedule(farRowsReleaseDelay, [self] {
        if (!self) return;
        self->releaseFarRows();
        // At rest only the cells on screen need their scaled pictures; the next paint makes them.
        self->cells_->dropScaledPictures();
    });
    // A long scroll lets go of what it left far behind as it goes, not only once it rests.
    const double scrolledAt = Clock::current().now();
    if (!wasScrolling) lastFarRowsReleaseAt_ = scrolledAt;
    if (scrolledAt - lastFarRowsReleaseAt_ >= farRowsReleaseWhileScrolling) {
        lastFarRowsReleaseAt_ = scrolledAt;
        releaseFarRows();
    }
    if (GridActions::shared().notifySweeperActivity)
        GridActions::shared().notifySweeperActivity();
    else
        CacheSweeper::shared().notifyActivity();
    const double now = Clock::current().now();
    if (now - lastViewportSyncAt_ >= viewportSyncInterval) {
        lastViewportSyncAt_ = now;
        syncViewportToLoader();
    }
    if (std::abs(y - oldY) > jumpDistance && thumbs_->loader()) {
        thumbs_->loader()->cancelPending();
        // Their completions are gone with it: the cells on screen ask again when drawn.
        thumbs_->forgetRequestsExcept({});
    }
}

void ThumbnailCollectionView::syncViewportToLoader() {
    ThumbnailLoader* loader = thumbs_->loader();
    // A hidden grid (another layout on show) has nothing visible.
    const auto vis = isVisible() ? visibleItems() : std::nullopt;
    if (!vis) {
        // Nothing on screen: lift the restriction instead of restricting to nothing.
        if (loader) loader->setActiveURLs({});
        return;
    }
    const int margin = GridGeometry::viewportMargin(store_.actualColumnsPerRow, store_.isRecursiveMode);
    const auto window = GridGeometry::keepWindow(vis->first, vis->second, margin, model_->rowCount());
    if (!window) return;
    QSet<QString> keep;
    for (int i = window->first; i <= window->second; ++i) keep.insert(model_->sourceAt(i));
    thumbs_->forgetRequestsExcept(keep);
    if (loader) loader->cancelPending(keep);
    // Cells whose request was turned away while they were outside the wanted set ask again when
    // they are drawn now.
    if (keep != lastKept_) {
        // A refusal of theirs may still be on its way: without this, the draw below would find
        // them asked already and nothing would ask again.
        thumbs_->askAgain(keep - lastKept_);
        lastKept_ = keep;
        viewport()->update();
    }
}

void ThumbnailCollectionView::releaseFarRows() {
    const auto vis = isVisible() ? visibleItems() : std::nullopt;
    if (!vis) return;
    const int screen = vis->second - vis->first + 1;
    const auto window = GridGeometry::keepWindow(vis->first, vis->second, farRowsScreens * screen, model_->rowCount());
    if (!window) return;
    QStringList far;
    for (int i = 0; i < window->first; ++i) far << model_->sourceAt(i);
    for (int i = window->second + 1; i < model_->rowCount(); ++i) far << model_->sourceAt(i);
    if (!far.isEmpty() && thumbs_->releasePixels(far) > 0) ProcessMemory::giveBackFreedPages();
}

// ---- selection ----------------------------------------------------------------------------------

GridSelection::State ThumbnailCollectionView::currentState() const {
    // The range start is the store's: the arrows, the other views and a folder opened anew share it.
    std::optional<int> anchor;
    if (const std::optional<QUuid> start = store_.shiftRangeStart()) anchor = model_->rowOf(*start);
    return GridSelection::State{store_.selectedPhotoIDs, store_.selectedPhotoID.get(), anchor};
}

void ThumbnailCollectionView::applyState(const GridSelection::State& state) {
    const PhotoItem* start = state.anchor ? model_->photoAt(*state.anchor) : nullptr;
    store_.setShiftRangeStart(start ? std::optional<QUuid>(start->id) : std::nullopt);
    if (store_.selectedPhotoIDs.get() != state.selection) store_.selectedPhotoIDs = state.selection;
    if (store_.selectedPhotoID.get() != state.focus) store_.selectedPhotoID = state.focus;
    syncSelection();
}

void ThumbnailCollectionView::selectForContextMenu(int row) {
    const PhotoItem* p = model_->photoAt(row);
    if (!p || p->isParentFolder || store_.selectedPhotoIDs->contains(p->id)) return;
    applyState(GridSelection::State{QSet<QUuid>{p->id}, p->id, row});
    viewport()->repaint();  // the new border shows before the menu opens
}

// ---- mouse ----------------------------------------------------------------------------------------

void ThumbnailCollectionView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint cp = contentPoint(event->position().toPoint());
    pressPoint_ = cp;
    pressRow_ = layout_.indexAt(cp);
    pressModifiers_ = event->modifiers();
    pressDeferredCollapse_ = false;
    marqueeActive_ = false;
    dragStarted_ = false;
    if (pressRow_) {
        const bool ctrl = pressModifiers_ & Qt::ControlModifier;
        const bool shift = pressModifiers_ & Qt::ShiftModifier;
        const PhotoItem* p = model_->photoAt(*pressRow_);
        // A plain press on a selected item waits for the release, so the selection can be dragged.
        if (!ctrl && !shift && p && store_.selectedPhotoIDs->contains(p->id) && store_.selectedPhotoIDs->size() > 1)
            pressDeferredCollapse_ = true;
        else
            applyState(GridSelection::click(model_->photos(), currentState(), *pressRow_, ctrl, shift));
    }
    event->accept();
}

void ThumbnailCollectionView::updateMarquee(const QPoint& viewportPoint) {
    const QPoint cp = contentPoint(viewportPoint);
    const QRect band = QRect(*pressPoint_, cp).normalized();
    const QRect old = marqueeBand_;
    marqueeBand_ = band;
    const QSet<QUuid> result = GridSelection::marquee(
        model_->photos(), marqueeBase_, band,
        [this](const QRect& r, const std::function<void(int)>& fn) { layout_.forEachIntersecting(r, fn); });
    if (result != store_.selectedPhotoIDs.get()) {
        store_.selectedPhotoIDs = result;
        if (!result.isEmpty()) {
            // Focus: the caught item first in list order (the set has no order of its own).
            for (const PhotoItem& p : model_->photos())
                if (result.contains(p.id)) {
                    if (store_.selectedPhotoID.get() != p.id) store_.selectedPhotoID = p.id;
                    break;
                }
        }
        syncSelection();
    }
    const int top = verticalOffset();
    viewport()->update(old.united(band).translated(0, -top).adjusted(-2, -2, 2, 2));
}

void ThumbnailCollectionView::updateHover(const std::optional<QPoint>& viewportPoint) {
    std::optional<QUuid> id;
    std::optional<int> row;
    if (lazyLook_ && viewportPoint) {
        row = layout_.indexAt(contentPoint(*viewportPoint));
        if (const PhotoItem* p = row ? model_->photoAt(*row) : nullptr; p && !p->isFolder && !p->isParentFolder) id = p->id;
    }
    const std::optional<QUuid> old = hoveredID_;
    if (!cells_->setHovered(id)) return;
    hoveredID_ = id;
    // Only the two cells whose tint changed are painted again.
    for (const auto& changed : {old, id})
        if (changed)
            if (const auto r = model_->rowOf(*changed)) viewport()->update(itemViewportRect(*r));
}

void ThumbnailCollectionView::leaveEvent(QEvent* event) {
    updateHover(std::nullopt);
    QAbstractItemView::leaveEvent(event);
}

bool ThumbnailCollectionView::viewportEvent(QEvent* event) {
    // In the alternative look only the parent-folder row has a tooltip (how to open it).
    if (lazyLook_ && event->type() == QEvent::ToolTip) {
        const auto row = layout_.indexAt(contentPoint(static_cast<QHelpEvent*>(event)->pos()));
        const PhotoItem* p = row ? model_->photoAt(*row) : nullptr;
        if (!p || !p->isParentFolder) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
    }
    return QAbstractItemView::viewportEvent(event);
}

void ThumbnailCollectionView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) {
        updateHover(event->position().toPoint());
        return;
    }
    if (!pressPoint_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint vp = event->position().toPoint();
    const QPoint cp = contentPoint(vp);
    const int distance = int(std::ceil(std::hypot(cp.x() - pressPoint_->x(), cp.y() - pressPoint_->y())));
    if (pressRow_) {
        if (!dragStarted_ && distance > dragDistance) {
            dragStarted_ = true;
            pressDeferredCollapse_ = false;
            startDrag(Qt::CopyAction | Qt::MoveAction);
            pressPoint_.reset();
        }
        return;
    }
    if (!marqueeActive_ && distance < marqueeDistance) return;
    if (!marqueeActive_) {
        marqueeActive_ = true;
        const bool extend = pressModifiers_ & (Qt::ShiftModifier | Qt::ControlModifier);
        marqueeBase_ = extend ? store_.selectedPhotoIDs.get() : QSet<QUuid>();
    }
    updateMarquee(vp);
    // Keep the band moving when the pointer leaves the top or bottom edge (the alternative look's
    // band only selects what is in sight).
    if (lazyLook_) return;
    if (vp.y() < 0) verticalScrollBar()->setValue(verticalOffset() + vp.y());
    if (vp.y() > viewport()->height()) verticalScrollBar()->setValue(verticalOffset() + vp.y() - viewport()->height());
}

void ThumbnailCollectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (marqueeActive_) {
        updateMarquee(event->position().toPoint());
        marqueeActive_ = false;
        viewport()->update();
    } else if (pressPoint_ && !pressRow_) {
        // A click on empty space empties the selection; the focus stays.
        if (!store_.selectedPhotoIDs->isEmpty()) store_.selectedPhotoIDs = QSet<QUuid>();
        syncSelection();
    } else if (pressDeferredCollapse_ && pressRow_) {
        applyState(GridSelection::click(model_->photos(), currentState(), *pressRow_, false, false));
    }
    pressPoint_.reset();
    pressRow_.reset();
    pressDeferredCollapse_ = false;
}

void ThumbnailCollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto row = layout_.indexAt(contentPoint(event->position().toPoint()));
    if (!row) return;
    const PhotoItem* p = model_->photoAt(*row);
    if (p && (p->isFolder || p->isParentFolder)) {
        const QString folder = p->jpgURL;
        // Opened with its saved marks, like every other way of opening a folder: a folder shown
        // without them would look unrated.
        MainQueue::async(this, [this, folder] { store_.loadFolder(folder, true); });
        return;
    }
    mousePressEvent(event);
}

void ThumbnailCollectionView::contextMenuEvent(QContextMenuEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const auto row = layout_.indexAt(contentPoint(event->pos()));
    const PhotoItem* p = row ? model_->photoAt(*row) : nullptr;
    if (lazyLook_ && p && !p->isFolder && !p->isParentFolder) {
        showLazyPhotoMenu(*row, event->globalPos());
        return;
    }
    // In the alternative look a folder's own menu leaves the selection as it is.
    const bool ownFolderMenu = lazyLook_ && p && (p->isFolder || p->isParentFolder);
    if (row && !ownFolderMenu) {
        const bool inMulti = p && store_.selectedPhotoIDs->contains(p->id) && store_.selectedPhotoIDs->size() > 1;
        if (!inMulti) selectForContextMenu(*row);
    }
    QMenu* menu = buildContextMenu(row);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ThumbnailCollectionView::showLazyPhotoMenu(int row, const QPoint& globalPos) {
    const PhotoItem photo = *model_->photoAt(row);
    selectForContextMenu(row);
    // No menu in the middle of a key-repeat burst.
    if (store_.isKeyRepeat || store_.isNavigationBurst) return;
    const auto& hook = GridActions::shared().photoMenu;
    // Without the shared photo menu the grid's own one stands in.
    QMenu* built = hook ? hook(store_, photo, this) : buildContextMenu(row);
    if (!built) return;
    // The menu's commands may reload the list, or close the window and this grid with it.
    QPointer<QMenu> menu(built);
    menu->exec(globalPos);
    delete menu.data();
}

QMenu* ThumbnailCollectionView::buildContextMenu(std::optional<int> row) {
    const PhotoItem* hit = row ? model_->photoAt(*row) : nullptr;
    if (lazyLook_ && !hit) return GridMenus::buildBackgroundMenu(store_, this);
    // The parent cell has no menu; a folder cell has the photo menu built for it (the
    // alternative look gives it the folder's own menu).
    if (hit && hit->isParentFolder) return nullptr;
    if (hit && hit->isFolder && lazyLook_) return GridMenus::buildFolderMenu(store_, *hit, this);
    std::optional<PhotoItem> photo;
    if (hit)
        photo = *hit;
    else if (const auto focus = store_.selectedPhotoID.get())
        if (const auto r = model_->rowOf(*focus))
            if (const PhotoItem* p = model_->photoAt(*r); p && !p->isFolder && !p->isParentFolder) photo = *p;
    return PhotoContextMenu::build(store_, photo, PhotoContextMenu::Host::grid, this);
}

// ---- keyboard -------------------------------------------------------------------------------------

// The grid's keys are rows of the one key table: presses and releases travel up to the window,
// where the key handler answers those of the grid's rows and lets the others go.
void ThumbnailCollectionView::keyPressEvent(QKeyEvent* event) {
    // Tab does not carry the culling keys off to a field or a button.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        event->accept();
    else
        event->ignore();
}


// ---- drag out and reorder drops --------------------------------------------------------------------

QMimeData* ThumbnailCollectionView::beginDrag(int row) {
    const PhotoItem* p = model_->photoAt(row);
    if (!p || p->isParentFolder) return nullptr;
    if (!store_.selectedPhotoIDs->contains(p->id)) applyState(GridSelection::click(model_->photos(), currentState(), row, false, false));
    const QSet<QUuid> dragged = GridSelection::draggedIDs(store_.selectedPhotoIDs, p->id);
    const QStringList files = GridSelection::dragFiles(model_->photos(), dragged);
    if (files.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : files) urls.append(QUrl::fromLocalFile(f));
    mime->setUrls(urls);
    mime->setText(p->id.toString(QUuid::WithoutBraces).toUpper());
    dragToken_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mime->setData(QString::fromLatin1(reorderMime), (dragToken_ + QLatin1Char(' ') + mime->text()).toUtf8());
    return mime;
}

void ThumbnailCollectionView::endDrag() {
    dragToken_.clear();
    dropTargetID_.reset();
    viewport()->update();
}

void ThumbnailCollectionView::startDrag(Qt::DropActions) {
    if (!pressRow_) return;
    const int row = *pressRow_;
    QMimeData* mime = beginDrag(row);
    if (!mime) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // 80 x 80 picture of the pressed photo, with the count when several photos go.
    const int n = int(GridSelection::draggedIDs(store_.selectedPhotoIDs, model_->photoAt(row)->id).size());
    const QImage thumb = thumbs_->cached(model_->sourceAt(row));
    if (!thumb.isNull()) {
        QPixmap pm(80, 80);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        const QSize fit = fittedSize(thumb.size(), QSize(80, 80));
        p.drawImage(QRect((80 - fit.width()) / 2, (80 - fit.height()) / 2, fit.width(), fit.height()), thumb);
        if (n > 1) {
            QFont f = AppTheme::systemFont(11, QFont::Bold);
            p.setFont(f);
            const QString t = QString::number(n);
            const int bw = std::max(p.fontMetrics().horizontalAdvance(t) + 8, 20);
            const QRect badge(80 - bw - 2, 2, bw, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::systemBlue());
            p.drawRoundedRect(badge, 8, 8);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, t);
        }
        p.end();
        drag->setPixmap(pm);
        drag->setHotSpot(QPoint(40, 40));
    } else if (!mime->urls().isEmpty()) {
        // No thumbnail yet: the first file's own icon, without a count.
        const QFileInfo first(mime->urls().first().toLocalFile());
        const QPixmap pm = QFileIconProvider().icon(first).pixmap(64, 64);
        if (!pm.isNull()) {
            drag->setPixmap(pm);
            drag->setHotSpot(QPoint(pm.width() / 2, pm.height() / 2));
        }
    }
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    endDrag();
}

bool ThumbnailCollectionView::isOwnDrag(const QMimeData* mime) const {
    if (!mime || dragToken_.isEmpty() || !mime->hasFormat(QString::fromLatin1(reorderMime))) return false;
    const QString payload = QString::fromUtf8(mime->data(QString::fromLatin1(reorderMime)));
    return payload.section(QLatin1Char(' '), 0, 0) == dragToken_;
}

void ThumbnailCollectionView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (isOwnDrag(mime)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (mime && mime->hasUrls()) {
        // Taken on a folder cell, or anywhere when dropped files are imported (see dragMoveEvent).
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

bool ThumbnailCollectionView::isFolderRowAt(const QPoint& viewportPoint) const {
    const auto row = layout_.indexAt(contentPoint(viewportPoint));
    const PhotoItem* p = row ? model_->photoAt(*row) : nullptr;
    return p && (p->isFolder || p->isParentFolder);
}

void ThumbnailCollectionView::dragMoveEvent(QDragMoveEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!isOwnDrag(mime)) {
        const bool onFolder = isFolderRowAt(event->position().toPoint());
        if (mime && mime->hasUrls() && (GridActions::shared().importFiles || onFolder))
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    const QPoint vp = event->position().toPoint();
    const auto row = layout_.indexAt(contentPoint(vp));
    std::optional<QUuid> target;
    bool leading = dropLeading_;
    if (row) {
        const PhotoItem* p = model_->photoAt(*row);
        if (p && !p->isFolder && !p->isParentFolder) {
            target = p->id;
            const QRect r = itemViewportRect(*row);
            leading = GridSelection::insertBefore(vp.x() - r.left(), r.width());
        }
    }
    if (target != dropTargetID_ || leading != dropLeading_) {
        dropTargetID_ = target;
        dropLeading_ = leading;
        viewport()->update();
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ThumbnailCollectionView::dragLeaveEvent(QDragLeaveEvent*) {
    dropTargetID_.reset();
    viewport()->update();
}

void ThumbnailCollectionView::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime && mime->hasUrls()) {
        // Files and folders dropped on a folder (or the parent row) move there.
        const auto row = layout_.indexAt(contentPoint(event->position().toPoint()));
        const PhotoItem* p = row ? model_->photoAt(*row) : nullptr;
        if (p && (p->isFolder || p->isParentFolder)) {
            const QStringList paths = GridFileDrops::localFiles(mime);
            const QString target = p->jpgURL;
            // Only this grid's own drag falls back to the selection; a foreign drop without local
            // files moves nothing.
            if (paths.isEmpty() && !isOwnDrag(mime)) {
                event->ignore();
                return;
            }
            dropTargetID_.reset();
            viewport()->update();
            event->setDropAction(Qt::MoveAction);
            event->accept();
            GridFolderDrops::dropOnFolder(store_, paths, target);
            return;
        }
    }
    const std::optional<QUuid> target = dropTargetID_;
    const bool before = dropLeading_;
    dropTargetID_.reset();
    viewport()->update();
    if (isOwnDrag(mime)) {
        // Only a drag this grid started reorders, and only with the id it carries.
        const QString payload = QString::fromUtf8(mime->data(QString::fromLatin1(reorderMime)));
        const QUuid dragged = QUuid::fromString(payload.section(QLatin1Char(' '), 1, 1));
        event->setDropAction(Qt::MoveAction);
        event->accept();
        if (dragged.isNull() || !target || !model_->rowOf(dragged)) return;
        const QSet<QUuid> selection = store_.selectedPhotoIDs;
        if (selection.contains(dragged) && selection.size() > 1)
            store_.movePhotos(selection, *target, before);
        else
            store_.movePhoto(dragged, *target);
        return;
    }
    if (mime && mime->hasUrls() && GridActions::shared().importFiles) {
        const QStringList files = GridFileDrops::localFiles(mime);
        if (files.isEmpty()) {
            event->ignore();
            return;
        }
        const bool move = event->modifiers() & Qt::AltModifier;
        GridActions::shared().importFiles(store_, files, move);
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}
