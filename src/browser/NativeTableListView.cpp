#include "browser/NativeTableListView.h"

#include "browser/ListCellView.h"
#include "browser/ListTableModel.h"
#include "grid/GridActions.h"
#include "grid/GridSelection.h"
#include "grid/GridThumbnails.h"
#include "grid/PhotoContextMenuView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

NativeTableListView::NativeTableListView(PhotoStore& store, QWidget* parent, GridThumbnailSource* thumbs)
    : QTableView(parent), store_(store), model_(new ListTableModel(this)),
      thumbs_(thumbs ? thumbs : new GridThumbnailSource(this)) {
    setObjectName(QStringLiteral("NativeTableListView"));
    lastScrollTrigger_ = store_.scrollTrigger;
    model_->setThumbnailSource(thumbs_);
    setModel(model_);
    setItemDelegate(new ListCellView(store_, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(40);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setStretchLastSection(false);
    const auto& columns = ListSorting::allColumns();
    for (int i = 0; i < columns.size(); ++i) {
        setColumnWidth(i, columns[i].width);
        setColumnHidden(i, columns[i].hiddenByDefault);
    }
    // Each column keeps its own bounds; the header only knows the widest of them.
    int smallest = columns.first().minWidth, largest = columns.first().maxWidth;
    for (const auto& c : columns) {
        smallest = std::min(smallest, c.minWidth);
        largest = std::max(largest, c.maxWidth);
    }
    header->setMinimumSectionSize(smallest);
    header->setMaximumSectionSize(largest);
    // The list keeps an order of its own, newest first until a header is clicked; the toolbar's
    // order is the grid's.
    header->setSortIndicator(dateColumn(), Qt::DescendingOrder);
    restoreColumns();
    for (int i = 0; i < columns.size(); ++i) clampColumn(i);
    // The columns shown are fixed: the header offers no menu (nor passes the click to the rows).
    header->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
        if (section >= ListSorting::allColumns().size()) return;
        if (section < 0)
            model_->setSortKeys({});
        else
            model_->setSortKeys({{ListSorting::allColumns().at(section).id, order == Qt::AscendingOrder}});
        reloadData();
        saveColumns();
    });
    connect(header, &QHeaderView::sectionMoved, this, &NativeTableListView::saveColumns);
    connect(header, &QHeaderView::sectionResized, this, [this](int logical) {
        clampColumn(logical);
        saveColumns();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &NativeTableListView::tableSelectionChanged);
    connect(thumbs_, &GridThumbnailSource::thumbnailsArrived, viewport(), qOverload<>(&QWidget::update));
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::filtersChanged, &PhotoStore::selectionChanged})
        connect(&store_, signal, this, &NativeTableListView::scheduleRefresh);
    refreshIfNeeded();
}

int NativeTableListView::dateColumn() {
    const auto& columns = ListSorting::allColumns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].id == QLatin1String("date")) return i;
    return -1;
}

void NativeTableListView::clampColumn(int logical) {
    const auto& columns = ListSorting::allColumns();
    if (logical < 0 || logical >= columns.size() || isColumnHidden(logical)) return;
    const int width = columnWidth(logical);
    const int bounded = std::clamp(width, columns[logical].minWidth, columns[logical].maxWidth);
    if (bounded != width) setColumnWidth(logical, bounded);
}

void NativeTableListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // Clicks and selections made elsewhere leave the rows where they are; only the table's own
    // arrow and page keys bring the current row into view.
    if (keyScrolling_) QTableView::scrollTo(index, hint);
}

void NativeTableListView::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    MainQueue::async(this, [this] {
        refreshQueued_ = false;
        refreshIfNeeded();
    });
}

void NativeTableListView::refreshIfNeeded() {
    const int version = store_.photosVersion;
    const QString sig = ListSorting::signature(model_->sortKeys());
    if (version != lastPhotosVersion_ || sig != lastSortSignature_) {
        lastPhotosVersion_ = version;
        lastSortSignature_ = sig;
        // A mark that moves the focused row (sorted by rating) takes the list along, when that row
        // was in sight.
        const auto focus = store_.selectedPhotoID.get();
        const std::optional<int> before = focus ? model_->rowOf(*focus) : std::nullopt;
        const bool inSight = before && viewport()->rect().intersects(visualRect(model_->index(*before, 0)));
        reloadData();
        const std::optional<int> after = focus ? model_->rowOf(*focus) : std::nullopt;
        if (inSight && after && *after != *before) {
            keyScrolling_ = true;
            scrollTo(model_->index(*after, 0));
            keyScrolling_ = false;
        }
    } else {
        syncSelectionFromStore();
    }
    // A keyboard move made anywhere brings the focus row into view.
    if (store_.scrollTrigger != lastScrollTrigger_) {
        lastScrollTrigger_ = store_.scrollTrigger;
        if (const auto focus = store_.selectedPhotoID.get())
            if (const auto row = model_->rowOf(*focus)) {
                keyScrolling_ = true;
                scrollTo(model_->index(*row, 0));
                keyScrolling_ = false;
            }
    }
}

void NativeTableListView::reloadData() {
    isReloading_ = true;
    model_->reload(store_.filteredPhotos());
    syncSelectionFromStore();
    isReloading_ = false;
}

void NativeTableListView::syncSelectionFromStore() {
    QList<int> rows;
    for (const QUuid& id : store_.selectedPhotoIDs.get())
        if (const auto r = model_->rowOf(id)) rows.append(*r);
    std::sort(rows.begin(), rows.end());
    QItemSelection wanted;
    for (int i = 0; i < rows.size();) {
        int j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        wanted.select(model_->index(rows[i], 0), model_->index(rows[j], model_->columnCount() - 1));
        i = j + 1;
    }
    QList<int> current;
    for (const QModelIndex& idx : selectionModel()->selectedRows()) current.append(idx.row());
    std::sort(current.begin(), current.end());
    if (current == rows) return;
    const bool was = isReloading_;
    isReloading_ = true;  // the table's echo of our own change does not go back to the store
    selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    if (const auto focus = store_.selectedPhotoID.get())
        if (const auto r = model_->rowOf(*focus))
            selectionModel()->setCurrentIndex(model_->index(*r, 0), QItemSelectionModel::NoUpdate);
    isReloading_ = was;
}

void NativeTableListView::tableSelectionChanged() {
    if (isReloading_) return;
    QSet<QUuid> ids;
    for (const QModelIndex& idx : selectionModel()->selectedRows())
        if (const PhotoItem* p = model_->photoAt(idx.row())) ids.insert(p->id);
    if (ids == store_.selectedPhotoIDs.get()) return;
    store_.selectedPhotoIDs = ids;
    if (ids.isEmpty()) return;
    // The focus is the row the user acted on when it is selected, else the first selected row.
    std::optional<QUuid> focus;
    if (const PhotoItem* cur = model_->photoAt(currentIndex().row()); cur && ids.contains(cur->id)) focus = cur->id;
    if (!focus)
        for (const PhotoItem& p : model_->rows())
            if (ids.contains(p.id)) {
                focus = p.id;
                break;
            }
    if (store_.selectedPhotoID.get() != focus) store_.selectedPhotoID = focus;
}

void NativeTableListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex idx = indexAt(event->position().toPoint());
    const PhotoItem* p = model_->photoAt(idx.row());
    if (!p) return;
    if (p->isParentFolder && store_.folderURL.get()) {
        store_.loadFolder(QFileInfo(*store_.folderURL.get()).absolutePath(), true);
        return;
    }
    if (p->isFolder) {
        store_.loadFolder(p->jpgURL, true);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

QMenu* NativeTableListView::buildContextMenu(int row) {
    // The parent row has no menu; a folder row has the photo menu built for it.
    if (const PhotoItem* p = model_->photoAt(row)) {
        if (p->isParentFolder) return nullptr;
        return PhotoContextMenu::build(store_, *p, PhotoContextMenu::Host::list, this);
    }
    std::optional<PhotoItem> photo;
    QList<int> selected;
    for (const QModelIndex& idx : selectionModel()->selectedRows()) selected.append(idx.row());
    std::sort(selected.begin(), selected.end());
    for (int r : selected)
        if (const PhotoItem* p = model_->photoAt(r); p && !p->isParentFolder) {
            photo = *p;
            break;
        }
    return PhotoContextMenu::build(store_, photo, PhotoContextMenu::Host::list, this);
}

void NativeTableListView::contextMenuEvent(QContextMenuEvent* event) {
    // A mouse's menu event comes through the viewport, in its coordinates; the menu key's names
    // the current row.
    const QModelIndex idx = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    const int row = idx.isValid() ? idx.row() : -1;
    if (row >= 0 && !selectionModel()->isRowSelected(row, QModelIndex())) {
        selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
        selectRow(row);
    }
    QMenu* menu = buildContextMenu(row);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void NativeTableListView::saveColumns() {
    store_.defaults().setObject(QString::fromLatin1(autosaveKey), horizontalHeader()->saveState());
}

void NativeTableListView::restoreColumns() {
    const QVariant state = store_.defaults().object(QString::fromLatin1(autosaveKey));
    if (state.typeId() == QMetaType::QByteArray) horizontalHeader()->restoreState(state.toByteArray());
    if (horizontalHeader()->sortIndicatorSection() < 0) horizontalHeader()->setSortIndicator(dateColumn(), Qt::DescendingOrder);
    const int section = horizontalHeader()->sortIndicatorSection();
    if (section >= 0 && section < ListSorting::allColumns().size())
        model_->setSortKeys({{ListSorting::allColumns().at(section).id,
                              horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder}});
    else
        model_->setSortKeys({});
}

// Every key is the window's key map's (one table for every view): presses travel up to the
// window, where the key handler takes them. Arrows come back here as moveSelection().
void NativeTableListView::keyPressEvent(QKeyEvent* event) {
    // Tab does not carry the culling keys off to a field or a button.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        event->accept();
    else
        event->ignore();
}

void NativeTableListView::moveSelection(int offset, bool shift, bool cmd) {
    // The table's own order (its header sort) decides the neighbours; the store moves the focus,
    // as for the grid, and its scroll trigger brings the row into view.
    refreshIfNeeded();
    store_.moveSelection(offset, shift, cmd, {model_->rows(), model_->rowIndex()});
    refreshIfNeeded();
}

void NativeTableListView::startDrag(Qt::DropActions) {
    QSet<QUuid> ids;
    for (const QModelIndex& idx : selectionModel()->selectedRows())
        if (const PhotoItem* p = model_->photoAt(idx.row())) ids.insert(p->id);
    const QStringList files = GridSelection::dragFiles(model_->rows(), ids);
    if (files.isEmpty()) return;
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : files) urls.append(QUrl::fromLocalFile(f));
    mime->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    execDrag(drag);
    dragEnded();
}

Qt::DropAction NativeTableListView::execDrag(QDrag* drag) {
    return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void NativeTableListView::dragEnded() {
    // Whatever became of the drag (a drop may have moved files away even when the platform
    // reports no move), read the open folder again with its marks once the drop has settled.
    const auto folder = store_.folderURL.get();
    if (!folder) return;
    MainQueue::asyncAfter(0.3, this, [this, path = *folder] { store_.loadFolder(path, true); });
}
