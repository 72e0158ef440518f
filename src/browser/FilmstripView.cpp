#include "browser/FilmstripView.h"

#include "browser/FilmstripCellView.h"
#include "browser/ThumbnailGridView.h"
#include "grid/CopyCutPasteMenu.h"
#include "grid/GridActions.h"
#include "grid/GridFileDrops.h"
#include "grid/GridSelection.h"
#include "grid/GridThumbnails.h"
#include "thumbnails/AsyncThumbnailView.h"
#include "grid/PhotoContextMenuView.h"
#include "grid/PhotoGridModel.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QHash>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Marks a drag as this strip's own: "<token> <photo id>".
constexpr const char* ownDragMime = "application/x-korvanel-filmstrip-drag";
constexpr double selectionGraceAfterResize = 0.35;

double now() { return Clock::current().now(); }

} // namespace

// The bar on top of the strip that changes its height. It reports the vertical movement since
// the previous report, in global coordinates, so the strip's edge follows the pointer.
class FilmstripView::ResizeHandle : public QWidget {
public:
    std::function<void(double)> moved;
    std::function<void()> ended;

    explicit ResizeHandle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("FilmstripResizeHandle"));
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor line = AppTheme::systemGray();
        line.setAlphaF(0.40f);
        p.fillRect(QRectF(0, 0, width(), 4), line);
        QColor grip = AppTheme::systemGray();
        grip.setAlphaF(0.75f);
        p.fillRect(QRectF((width() - 50) / 2.0, 4, 50, 2), grip);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return e->ignore();
        lastY_ = e->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!lastY_ || !(e->buttons() & Qt::LeftButton)) return;
        const double y = e->globalPosition().y();
        const double dy = y - *lastY_;
        lastY_ = y;
        if (moved) moved(dy);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !lastY_) return;
        lastY_.reset();
        if (ended) ended();
    }

private:
    std::optional<double> lastY_;
};

FilmstripView::FilmstripView(PhotoStore& store, QWidget* parent, GridThumbnailSource* thumbs)
    : QWidget(parent), store_(store), thumbs_(thumbs ? thumbs : new GridThumbnailSource(this)),
      model_(new PhotoGridModel(this)), handle_(new ResizeHandle(this)) {
    setObjectName(QStringLiteral("FilmstripView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // The stored height is taken as it is; the handle brings it within its limits on the first drag.
    const double stored = store_.defaults().doubleValue(QStringLiteral("filmstripHeight"));
    height_ = stored > 0 ? stored : 120;
    handle_->setObjectName(QStringLiteral("resizeHandle"));
    handle_->moved = [this](double dy) { resizeBy(dy); };
    handle_->ended = [this] { endResize(); };
    applyHeight();
    model_->setThumbnailSource(thumbs_);
    connect(thumbs_, &GridThumbnailSource::thumbnailsArrived, this, qOverload<>(&QWidget::update));
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::filtersChanged, &PhotoStore::selectionChanged,
                        &PhotoStore::settingsChanged})
        connect(&store_, signal, this, &FilmstripView::scheduleUpdate);
    flushUpdates();
}

FilmstripView::~FilmstripView() {
    if (wheelFilterInstalled_) qApp->removeEventFilter(this);
}

QSize FilmstripView::sizeHint() const { return QSize(800, int(std::lround(height_ + handleHeight))); }

void FilmstripView::applyHeight() {
    setFixedHeight(int(std::lround(height_ + handleHeight)));
    handle_->setGeometry(0, 0, width(), int(handleHeight));
    dragMonitor_.resizeHandleFrame = QRectF(handle_->geometry());
}

void FilmstripView::resizeEvent(QResizeEvent*) {
    handle_->setGeometry(0, 0, width(), int(handleHeight));
    dragMonitor_.resizeHandleFrame = QRectF(handle_->geometry());
}

void FilmstripView::resizeBy(double dy) {
    isResizing_ = true;
    dragMonitor_.isResizeActive = true;
    suppressSelectionUntil_ = std::numeric_limits<double>::infinity();
    // Dragging up makes the strip taller.
    const double next = std::clamp(height_ - dy, minHeight, maxHeight);
    if (next == height_) return;
    height_ = next;
    store_.defaults().setDouble(QStringLiteral("filmstripHeight"), height_);
    applyHeight();
    update();
}

void FilmstripView::endResize() {
    const double t = now();
    isResizing_ = false;
    dragMonitor_.isResizeActive = false;
    dragMonitor_.resizeEndedAt = t;
    suppressSelectionUntil_ = t + selectionGraceAfterResize;
}

bool FilmstripView::clicksSuppressed() const { return isResizing_ || now() < suppressSelectionUntil_; }

void FilmstripView::scheduleUpdate() {
    if (updateQueued_) return;
    updateQueued_ = true;
    MainQueue::async(this, [this] { flushUpdates(); });
}

void FilmstripView::flushUpdates() {
    updateQueued_ = false;
    model_->apply(store_.filteredPhotos(), store_.photosVersion,
                  store_.defaults().boolValue(QStringLiteral("preferRAWOverJPG")));
    model_->setSelection(store_.selectedPhotoIDs, store_.selectedPhotoID.get());
    update();
}

int FilmstripView::visibleSlots() const {
    return FilmstripLayout::visibleSlots(width(), FilmstripLayout::cellWidth(height_));
}

std::optional<int> FilmstripView::centreIndex() const {
    if (viewportCenterIdx_) return viewportCenterIdx_;
    if (const auto focus = store_.selectedPhotoID.get())
        if (const auto row = model_->rowOf(*focus)) return *row;
    return std::nullopt;
}

int FilmstripView::windowStart() const {
    return FilmstripLayout::windowStart(centreIndex().value_or(0), visibleSlots(), model_->rowCount());
}

QRect FilmstripView::slotRect(int slot) const {
    const QSizeF cell = FilmstripCellLook::cellSize(FilmstripLayout::cellHeight(height_));
    return QRectF(slot * (cell.width() + 4), handleHeight + 4, cell.width(), cell.height()).toRect();
}

std::optional<int> FilmstripView::indexAt(const QPoint& p) const {
    const int start = windowStart();
    for (int s = 0; s < visibleSlots(); ++s)
        if (slotRect(s).contains(p) && start + s < model_->rowCount()) return start + s;
    return std::nullopt;
}

QRect FilmstripView::trackRect() const { return QRect(6, height() - 14 - 9, std::max(1, width() - 12), 9); }

void FilmstripView::placeBox(int slot, const QRect& box, const PhotoItem& photo) {
    // Each slot's box is a thumbnail view of its own, which loads the file it is given.
    if (boxes_.size() <= slot) boxes_.resize(slot + 1);
    AsyncThumbnailView*& view = boxes_[slot];
    if (!view) {
        view = new AsyncThumbnailView(QString(), this);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        view->setFillsFrame(true);
    }
    if (view->geometry() != box) view->setGeometry(box);
    view->setUrl(FilmstripCellLook::shownFile(photo));
    const QString badges = FilmstripCellLook::rawBadgeText(photo) + (photo.isGSelected ? QStringLiteral("|G") : QString());
    if (view->property("badges").toString() != badges || !view->property("badges").isValid()) {
        view->setProperty("badges", badges);
        PhotoItem marks;
        marks.jpgURL = photo.jpgURL;
        marks.rawURL = photo.rawURL;
        marks.isGSelected = photo.isGSelected;
        view->setOverlay([marks](QPainter& p, const QRect& r) { FilmstripCellView::paintBadges(p, QRectF(r), marks); });
    }
    if (!view->isVisible()) view->show();
}

void FilmstripView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor bg = palette().color(QPalette::Window);
    bg.setAlphaF(0.95f);
    p.fillRect(rect().adjusted(0, int(handleHeight), 0, 0), bg);
    const int n = model_->rowCount();
    const int start = windowStart();
    const double cellHeight = FilmstripLayout::cellHeight(height_);
    QHash<int, bool> shownBoxes;  // slot -> its box view is in use
    for (int s = 0; s < visibleSlots() && start + s < n; ++s) {
        const int row = start + s;
        const PhotoItem& photo = *model_->photoAt(row);
        const QRect r = slotRect(s);
        if (r.left() >= width()) break;
        FilmstripCellLook::State state;
        state.rating = photo.rating;
        state.colorLabel = photo.colorLabel;
        state.isSelected = model_->isSelected(row);
        state.isFocused = model_->isFocused(row);
        state.isHovered = hovered_ == row;
        const bool hasBox = FilmstripCellLook::boxKind(photo) == FilmstripCellLook::BoxKind::thumbnail;
        if (hasBox) placeBox(s, FilmstripCellView::boxRect(QRectF(r), cellHeight).toAlignedRect(), photo);
        shownBoxes.insert(s, hasBox);
        FilmstripCellView::paint(p, r, photo, state, cellHeight, QImage(), true);
        if (dropTarget_ == photo.id) {
            // Where a reorder drop would put the dragged photos.
            const int x = dropBefore_ ? r.left() - 3 : r.right() + 1;
            p.fillRect(QRect(x, r.top(), 3, r.height()), AppTheme::accent());
        }
    }
    for (int s = 0; s < boxes_.size(); ++s)
        if (!shownBoxes.value(s, false) && boxes_[s]) boxes_[s]->hide();
    if (n >= 2) {
        const QRect track = trackRect();
        p.fillRect(track, QColor(255, 255, 255, 20));
        const double T = track.width();
        const double thumbW = std::max(T * visibleSlots() / n, 60.0);
        const double x = (T - thumbW) * centreIndex().value_or(0) / double(n - 1);
        p.setPen(QPen(QColor(255, 255, 255, 51), 1));
        p.setBrush(QColor(255, 255, 255, 140));
        p.drawRect(QRectF(track.left() + x + 0.5, track.top() + 0.5, thumbW - 1, track.height() - 1));
    }
}

void FilmstripView::step(int steps) {
    const int n = model_->rowCount();
    if (n == 0 || steps == 0) return;
    if (store_.selectedPhotoIDs->size() > 1) {
        // Several photos selected: only the window moves.
        const int current = centreIndex().value_or(0);
        const int target = std::clamp(current + steps, 0, n - 1);
        if (target != current) viewportCenterIdx_ = target;
        update();
        return;
    }
    // One photo: step from the focus, not from a window left detached by an earlier selection.
    int current = 0;
    if (const auto focus = store_.selectedPhotoID.get())
        current = model_->rowOf(*focus).value_or(0);
    const int target = std::clamp(current + steps, 0, n - 1);
    if (target == current) return;
    const QUuid id = model_->photoAt(target)->id;
    store_.selectedPhotoID = id;
    store_.selectedPhotoIDs = QSet<QUuid>{id};
    viewportCenterIdx_.reset();
}

void FilmstripView::wheelSteps(QWheelEvent* event) {
    // Touchpads under X11 often report only small angle deltas, so a notch (120) counts as one
    // 80-point step and smaller deltas add up instead of each moving a whole photo.
    const QPoint pixel = event->pixelDelta();
    const QPointF d = !pixel.isNull() ? QPointF(pixel) : QPointF(event->angleDelta()) * (80.0 / 120.0);
    step(wheel_.feed(d.x(), d.y(), true));
    event->accept();
}

void FilmstripView::wheelEvent(QWheelEvent* event) { wheelSteps(event); }

void FilmstripView::showEvent(QShowEvent*) {
    if (wheelFilterInstalled_) return;
    qApp->installEventFilter(this);
    wheelFilterInstalled_ = true;
}

void FilmstripView::hideEvent(QHideEvent*) {
    if (!wheelFilterInstalled_) return;
    qApp->removeEventFilter(this);
    wheelFilterInstalled_ = false;
}

bool FilmstripView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || isResizing_) return false;
    // Wheel over the bottom band of this strip's window steps through the list, whichever view
    // lies under the pointer there. Other windows keep their wheel.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != window()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint inWindow = target->mapTo(window(), wheel->position().toPoint());
    const double above = window()->height() - inWindow.y();
    if (above < 0 || above > height_ + 24) return false;
    wheelSteps(wheel);
    return true;
}

void FilmstripView::scrubTo(double x) {
    const int n = model_->rowCount();
    if (n < 2) return;
    const QRect track = trackRect();
    const double fraction = std::clamp((x - track.left()) / double(track.width()), 0.0, 1.0);
    const int target = int(fraction * (n - 1));
    if (store_.selectedPhotoIDs->size() > 1) {
        viewportCenterIdx_ = target;
        update();
        return;
    }
    const QUuid id = model_->photoAt(target)->id;
    if (store_.selectedPhotoID.get() != id) {
        store_.selectedPhotoID = id;
        store_.selectedPhotoIDs = QSet<QUuid>{id};
    }
    viewportCenterIdx_.reset();
}

void FilmstripView::refreshCellFrames() {
    dragMonitor_.cellFrames.clear();
    const int start = windowStart();
    for (int s = 0; s < visibleSlots() && start + s < model_->rowCount(); ++s) {
        const PhotoItem& p = *model_->photoAt(start + s);
        if (!p.isParentFolder) dragMonitor_.cellFrames.insert(p.id, QRectF(slotRect(s)));
    }
}

void FilmstripView::clickCell(int index, Qt::KeyboardModifiers modifiers, bool second) {
    if (clicksSuppressed()) return;
    const PhotoItem p = *model_->photoAt(index);
    if (second && (p.isFolder || p.isParentFolder)) {
        store_.loadFolder(p.jpgURL, true);
        return;
    }
    const bool cmd = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (p.isParentFolder) {
        store_.selectedPhotoID = p.id;
        store_.selectedPhotoIDs = QSet<QUuid>{p.id};
    } else if (!cmd && !shift && store_.selectedPhotoIDs->size() > 1 && store_.selectedPhotoIDs->contains(p.id)) {
        store_.selectedPhotoID = p.id;
    } else {
        // The store hands the keys back to the window's key handler: after a click that selects,
        // every key of the main map works. Clicks that only move the focus within a selection, the
        // parent cell and the background leave them with the strip and its own few keys.
        store_.selectPhoto(p.id, cmd, shift);
    }
    viewportCenterIdx_.reset();
    update();
}

void FilmstripView::mousePressEvent(QMouseEvent* event) {
    if (isResizing_) return;
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    refreshCellFrames();
    dragMonitor_.press(event->position(), now());
    scrubbing_ = false;
    pendingClick_.reset();
    if (model_->rowCount() >= 2 && trackRect().adjusted(0, -3, 0, 3).contains(pos)) {
        scrubbing_ = true;
        scrubTo(pos.x());
        return;
    }
    // The click acts on release, so that a press that becomes a drag leaves the selection alone.
    pendingClick_ = PendingClick{indexAt(pos), event->modifiers()};
}

void FilmstripView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton)) {
        const auto index = indexAt(pos);
        if (index != hovered_) {
            hovered_ = index;
            update();
        }
        return;
    }
    if (isResizing_) return;
    if (scrubbing_) {
        scrubTo(pos.x());
        return;
    }
    if (const auto anchor = dragMonitor_.moved(event->position())) {
        pendingClick_.reset();
        startFileDrag(*anchor);
    }
}

void FilmstripView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool dragged = dragMonitor_.didStartDrag();
    dragMonitor_.release();
    scrubbing_ = false;
    const auto click = pendingClick_;
    pendingClick_.reset();
    if (!click || dragged || isResizing_) return;
    if (!click->index) {
        // A click on the background empties the selection; the focus stays.
        if (!store_.selectedPhotoIDs->isEmpty()) store_.selectedPhotoIDs = QSet<QUuid>();
        return;
    }
    if (*click->index < model_->rowCount()) clickCell(*click->index, click->modifiers, false);
}

void FilmstripView::mouseDoubleClickEvent(QMouseEvent* event) {
    pendingClick_.reset();
    if (isResizing_ || event->button() != Qt::LeftButton) return;
    refreshCellFrames();
    dragMonitor_.press(event->position(), now());
    const auto index = indexAt(event->position().toPoint());
    if (!index) return;
    clickCell(*index, event->modifiers(), true);
}

void FilmstripView::leaveEvent(QEvent*) {
    if (!hovered_) return;
    hovered_.reset();
    update();
}

// ---- drag out ----------------------------------------------------------------------------------

void FilmstripView::execDrag(QDrag* drag) { drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction); }

bool FilmstripView::isFolderEntry(const QUuid& id) const {
    const auto row = model_->rowOf(id);
    const PhotoItem* p = row ? model_->photoAt(*row) : nullptr;
    return p && p->isFolder && !p->isParentFolder;
}

void FilmstripView::startFolderDrag(const PhotoItem& folder) {
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(folder.jpgURL)});
    // Marked as this strip's own, so that it is never dropped back into the folder it lies in.
    dragToken_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mime->setData(QString::fromLatin1(ownDragMime),
                  (dragToken_ + QLatin1Char(' ') + folder.id.toString(QUuid::WithoutBraces)).toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    if (const auto row = model_->rowOf(folder.id)) {
        const int slot = *row - windowStart();
        if (slot >= 0 && slot < visibleSlots()) {
            const QRect r = slotRect(slot);
            drag->setPixmap(grab(r));
            drag->setHotSpot(QPoint(r.width() / 2, r.height() / 2));
        }
    }
    execDrag(drag);
    dragToken_.clear();
    setDropIndicator(std::nullopt, true);
}

void FilmstripView::startFileDrag(const QUuid& anchor) {
    if (const auto row = model_->rowOf(anchor)) {
        const PhotoItem* p = model_->photoAt(*row);
        if (p && p->isFolder && !p->isParentFolder) return startFolderDrag(*p);
    }
    const QSet<QUuid> dragged = GridSelection::draggedIDs(store_.selectedPhotoIDs, anchor);
    const QStringList files = GridSelection::dragFiles(store_.photos, dragged);
    if (files.isEmpty()) return;
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : files) urls.append(QUrl::fromLocalFile(f));
    mime->setUrls(urls);
    dragToken_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mime->setData(QString::fromLatin1(ownDragMime),
                  (dragToken_ + QLatin1Char(' ') + anchor.toString(QUuid::WithoutBraces)).toUtf8());

    QImage thumb;
    if (const auto i = store_.idx(anchor); i && *i < store_.photos->size()) {
        const PhotoItem& p = store_.photos->at(*i);
        thumb = thumbs_->cached(p.jpgURL);
        if (thumb.isNull()) thumb = thumbs_->cached(FilmstripCellLook::shownFile(p));
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QImage image = FilmstripDrag::dragImage(thumb, int(dragged.size()));
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(QPoint(FilmstripDrag::imageSide / 2, FilmstripDrag::imageSide / 2));
    }
    execDrag(drag);
    dragToken_.clear();
    setDropIndicator(std::nullopt, true);
}

// ---- drops -------------------------------------------------------------------------------------

std::optional<QUuid> FilmstripView::ownDragPhoto(const QMimeData* mime) const {
    if (!mime || dragToken_.isEmpty() || !mime->hasFormat(QString::fromLatin1(ownDragMime))) return std::nullopt;
    const QString payload = QString::fromUtf8(mime->data(QString::fromLatin1(ownDragMime)));
    if (payload.section(QLatin1Char(' '), 0, 0) != dragToken_) return std::nullopt;
    const QUuid id = QUuid::fromString(payload.section(QLatin1Char(' '), 1, 1));
    if (id.isNull()) return std::nullopt;
    return id;
}

void FilmstripView::setDropIndicator(std::optional<QUuid> target, bool before) {
    if (target == dropTarget_ && before == dropBefore_) return;
    dropTarget_ = target;
    dropBefore_ = before;
    update();
}

std::optional<QUuid> FilmstripView::textPhoto(const QMimeData* mime) const {
    if (!mime || !mime->hasText()) return std::nullopt;
    const QUuid id = QUuid::fromString(mime->text().trimmed());
    if (id.isNull() || !model_->rowOf(id) || isFolderEntry(id)) return std::nullopt;
    return id;
}

void FilmstripView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (ownDragPhoto(mime) || textPhoto(mime) || !GridFileDrops::localFiles(mime).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FilmstripView::dragMoveEvent(QDragMoveEvent* event) {
    const QMimeData* mime = event->mimeData();
    const QPoint pos = event->position().toPoint();
    const auto index = indexAt(pos);
    const PhotoItem* p = index ? model_->photoAt(*index) : nullptr;
    const bool onFolder = p && p->isFolder && !p->isParentFolder;
    const bool onPhoto = p && !p->isFolder && !p->isParentFolder;
    // A photo's ID as text reorders: the side of the cell under the pointer is where it goes.
    if (onPhoto && textPhoto(mime)) {
        const int slot = *index - windowStart();
        const double x = pos.x() - slotRect(slot).left();
        setDropIndicator(p->id, GridSelection::insertBefore(x, FilmstripLayout::cellWidth(height_)));
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    setDropIndicator(std::nullopt, true);
    if (GridFileDrops::localFiles(mime).isEmpty()) return event->ignore();
    if (onFolder || ownDragPhoto(mime)) event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FilmstripView::dragLeaveEvent(QDragLeaveEvent*) { setDropIndicator(std::nullopt, true); }

void FilmstripView::dropOnFolder(const QStringList& files, const QString& folder) {
    const QStringList candidates = FilmstripLayout::folderDropCandidates(files, folder);
    if (candidates.isEmpty()) return;
    if (GridActions::shared().movePhotosToFolder)
        GridActions::shared().movePhotosToFolder(store_, candidates, folder);
    else
        GridFileDrops::moveFilesInto(store_, candidates, folder);
}

void FilmstripView::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    const std::optional<QUuid> target = dropTarget_;
    const bool before = dropBefore_;
    setDropIndicator(std::nullopt, true);
    const auto index = indexAt(event->position().toPoint());
    const PhotoItem* p = index ? model_->photoAt(*index) : nullptr;
    const bool onFolder = p && p->isFolder && !p->isParentFolder;
    const bool onPhoto = p && !p->isFolder && !p->isParentFolder;

    // A photo's ID as text, on a photo cell: the custom order changes.
    if (const auto dragged = textPhoto(mime); dragged && onPhoto && target && p->id == *target) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        if (*dragged == p->id) return;
        const QSet<QUuid> selection = store_.selectedPhotoIDs;
        if (selection.contains(*dragged) && selection.size() > 1)
            store_.movePhotos(selection, *target, before);
        else
            store_.movePhoto(*dragged, *target);
        return;
    }

    const QStringList files = GridFileDrops::localFiles(mime);
    if (files.isEmpty()) return event->ignore();  // nothing the user dragged: nothing moves
    if (onFolder) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        dropOnFolder(files, p->jpgURL);
        return;
    }
    // Anywhere else the files come into the open folder, every kind of file, and the folder is
    // read again whatever was taken (this strip's own photos are there already: none is).
    const bool move = event->modifiers() & Qt::AltModifier;
    if (GridActions::shared().importEveryFile)
        GridActions::shared().importEveryFile(store_, files, move);
    else if (GridActions::shared().importFiles)
        GridActions::shared().importFiles(store_, files, move);
    if (ownDragPhoto(mime)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

// ---- menus -------------------------------------------------------------------------------------

QMenu* FilmstripView::buildContextMenu(int index) {
    const PhotoItem* found = model_->photoAt(index);
    if (!found) return nullptr;
    const PhotoItem p = *found;
    auto openInFileManager = [path = p.jpgURL] {
        if (GridActions::shared().openWithDefaultApp)
            GridActions::shared().openWithDefaultApp(path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    if (p.isParentFolder) {
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("파일 관리자에서 열기"), menu, openInFileManager);
        return menu;
    }
    // The menu acts on the clicked entry's selection; selecting it hands the keys to the window's
    // key handler, as a click does.
    if (!store_.selectedPhotoIDs->contains(p.id)) store_.selectPhoto(p.id, false, false);
    if (p.isFolder) {
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("파일 관리자에서 열기"), menu, openInFileManager);
        menu->addSeparator();
        addCopyCutPasteSection(*menu, p, store_);
        menu->addSeparator();
        PhotoStore* store = &store_;
        const QUuid id = p.id;
        QAction* trash = menu->addAction(QStringLiteral("휴지통으로 이동"), menu, [store, id] {
            GridActions::shared().carryOut(*store, {GridSelection::DeletePlan::Kind::trash, {id}});
        });
        Icons::setMenuSymbol(trash, QStringLiteral("trash"), true);
        return menu;
    }
    // No menu while the keys race through the list, so each step stays cheap.
    if (store_.isFastNavigation()) return nullptr;
    if (const auto& photoMenu = GridActions::shared().photoMenu) return photoMenu(store_, p, this);
    return PhotoContextMenu::build(store_, p, PhotoContextMenu::Host::grid, this);
}

void FilmstripView::execMenu(QMenu* menu, const QPoint& globalPos) { menu->exec(globalPos); }

void FilmstripView::contextMenuEvent(QContextMenuEvent* event) {
    if (isResizing_) return;
    const auto index = indexAt(event->pos());
    if (!index) return;
    // An action may reload the list or close the window while the menu is open.
    QPointer<QMenu> menu = buildContextMenu(*index);
    if (!menu) return;
    execMenu(menu, event->globalPos());
    delete menu.data();
}

// ---- keys --------------------------------------------------------------------------------------

// The strip's keys are rows of the one key table: presses travel up to the window, where the key
// handler answers those of the strip's rows and lets the others go.
void FilmstripView::keyPressEvent(QKeyEvent* event) {
    // Tab does not carry the culling keys off to a field or a button.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        event->accept();
    else
        event->ignore();
}

QWidget* createFilmstripView(PhotoStore& store, QWidget* parent) { return new FilmstripView(store, parent); }
