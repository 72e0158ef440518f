#include "browser/FilmstripView.h"

#include "browser/ThumbnailGridView.h"
#include "grid/GridActions.h"
#include "grid/GridFileDrops.h"
#include "grid/GridSelection.h"
#include "grid/GridThumbnails.h"
#include "grid/PhotoContextMenuView.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionItemView.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

FilmstripView::FilmstripView(PhotoStore& store, QWidget* parent, GridThumbnailSource* thumbs)
    : QWidget(parent), store_(store), thumbs_(thumbs ? thumbs : new GridThumbnailSource(this)),
      model_(new PhotoGridModel(this)), cells_(new ThumbnailCollectionViewItem(*model_, thumbs_, this)) {
    setObjectName(QStringLiteral("FilmstripView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAcceptDrops(true);
    const double stored = store_.defaults().doubleValue(QStringLiteral("filmstripHeight"));
    height_ = stored > 0 ? std::clamp(stored, 80.0, 800.0) : 120;
    setMinimumHeight(int(height_));
    model_->setThumbnailSource(thumbs_);
    connect(thumbs_, &GridThumbnailSource::thumbnailsArrived, this, qOverload<>(&QWidget::update));
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::filtersChanged, &PhotoStore::selectionChanged,
                        &PhotoStore::settingsChanged})
        connect(&store_, signal, this, &FilmstripView::scheduleUpdate);
    flushUpdates();
}

QSize FilmstripView::sizeHint() const { return QSize(800, int(height_)); }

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
    ThumbnailCollectionViewItem::Context ctx;
    ctx.thumbnailSize = FilmstripLayout::cellWidth(height_) - 10;
    ctx.showFileTypeBadge = store_.showFileTypeBadge;
    ctx.pendingCut = store_.pendingCutPhotoIDs;
    ctx.textColor = palette().color(QPalette::Text);
    cells_->setContext(ctx);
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
    const double cw = FilmstripLayout::cellWidth(height_);
    const double ch = std::min(FilmstripLayout::cellHeight(height_), double(height()) - 33);
    return QRect(int(slot * (cw + 4)), 4, int(cw), int(std::max(20.0, ch)));
}

std::optional<int> FilmstripView::indexAt(const QPoint& p) const {
    const int start = windowStart();
    for (int s = 0; s < visibleSlots(); ++s)
        if (slotRect(s).contains(p) && start + s < model_->rowCount()) return start + s;
    return std::nullopt;
}

QRect FilmstripView::trackRect() const { return QRect(6, height() - 14 - 9, std::max(1, width() - 12), 9); }

void FilmstripView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor bg = palette().color(QPalette::Window);
    bg.setAlphaF(0.95f);
    p.fillRect(rect(), bg);
    const int n = model_->rowCount();
    const int start = windowStart();
    for (int s = 0; s < visibleSlots() && start + s < n; ++s) cells_->paintRow(p, slotRect(s), start + s);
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
    const int current = centreIndex().value_or(0);
    const int target = std::clamp(current + steps, 0, n - 1);
    if (target == current) return;
    const QUuid id = model_->photoAt(target)->id;
    store_.selectedPhotoID = id;
    store_.selectedPhotoIDs = QSet<QUuid>{id};
    viewportCenterIdx_.reset();
}

void FilmstripView::wheelEvent(QWheelEvent* event) {
    const QPoint pixel = event->pixelDelta();
    const bool precise = !pixel.isNull();
    const QPointF d = precise ? QPointF(pixel) : QPointF(event->angleDelta()) / 120.0;
    step(wheel_.feed(d.x(), d.y(), precise));
    event->accept();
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

void FilmstripView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    pressPos_ = pos;
    pressIndex_.reset();
    if (model_->rowCount() >= 2 && trackRect().adjusted(0, -3, 0, 3).contains(pos)) {
        scrubTo(pos.x());
        pressPos_.reset();
        return;
    }
    const auto index = indexAt(pos);
    if (!index) {
        // A click on the background empties the selection; the focus stays.
        if (!store_.selectedPhotoIDs->isEmpty()) store_.selectedPhotoIDs = QSet<QUuid>();
        return;
    }
    pressIndex_ = index;
    const PhotoItem& p = *model_->photoAt(*index);
    const bool cmd = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (p.isParentFolder) {
        store_.selectedPhotoID = p.id;
        store_.selectedPhotoIDs = QSet<QUuid>{p.id};
    } else if (!cmd && !shift && store_.selectedPhotoIDs->size() > 1 && store_.selectedPhotoIDs->contains(p.id)) {
        store_.selectedPhotoID = p.id;
    } else {
        store_.selectPhoto(p.id, cmd, shift);
    }
    viewportCenterIdx_.reset();
    update();
}

void FilmstripView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !pressPos_) return;
    const QPoint pos = event->position().toPoint();
    if (!pressIndex_) {
        if (trackRect().adjusted(0, -20, 0, 20).contains(*pressPos_)) scrubTo(pos.x());
        return;
    }
    if ((pos - *pressPos_).manhattanLength() <= 8) return;
    const PhotoItem* p = model_->photoAt(*pressIndex_);
    pressPos_.reset();
    if (!p || p->isParentFolder) return;
    const QStringList files =
        GridSelection::dragFiles(model_->photos(), GridSelection::draggedIDs(store_.selectedPhotoIDs, p->id));
    if (files.isEmpty()) return;
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QImage thumb = thumbs_->cached(model_->sourceAt(*pressIndex_));
    if (!thumb.isNull()) drag->setPixmap(QPixmap::fromImage(thumb.scaled(80, 80, Qt::KeepAspectRatio)));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void FilmstripView::mouseDoubleClickEvent(QMouseEvent* event) {
    const auto index = indexAt(event->position().toPoint());
    if (!index) return;
    const PhotoItem& p = *model_->photoAt(*index);
    if (p.isFolder || p.isParentFolder) {
        store_.loadFolder(p.jpgURL, true);
        return;
    }
    mousePressEvent(event);
}

void FilmstripView::contextMenuEvent(QContextMenuEvent* event) {
    const auto index = indexAt(event->pos());
    std::optional<PhotoItem> photo;
    if (index) {
        photo = *model_->photoAt(*index);
        if (!store_.selectedPhotoIDs->contains(photo->id)) store_.selectPhoto(photo->id, false, false);
    }
    QMenu* menu = PhotoContextMenu::build(store_, photo, PhotoContextMenu::Host::grid, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void FilmstripView::keyPressEvent(QKeyEvent* event) {
    const bool cmd = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    GridActions& actions = GridActions::shared();
    if (cmd && key == Qt::Key_C && actions.copySelection) return actions.copySelection(store_);
    if (cmd && key == Qt::Key_X && actions.cutSelection) return actions.cutSelection(store_);
    if (cmd && key == Qt::Key_V && actions.paste) return actions.paste(store_);
    const auto focus = store_.selectedPhotoID.get();
    const int count = int(store_.selectedPhotoIDs->size());
    if (!cmd && key == Qt::Key_P) {
        if (count > 1)
            RatingOperations::toggleSpacePickForSelected(store_);
        else if (focus)
            RatingOperations::toggleSpacePick(store_, *focus);
        return;
    }
    if (!cmd && (key == Qt::Key_G || key == Qt::Key_X)) {
        PhotoContextMenu::toggleGSelect(store_);
        return;
    }
    if (key == Qt::Key_Space) {
        std::optional<int> rating;
        if (focus)
            if (const auto i = store_.idx(*focus)) rating = store_.photos->at(*i).rating;
        if (count > 1)
            RatingOperations::setRatingForSelected(store_, rating == 5 ? 0 : 5);
        else if (rating)
            RatingOperations::setRating(store_, *rating == 5 ? 0 : 5, *focus);
        return;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_5) {
        if (count > 1)
            RatingOperations::setRatingForSelected(store_, key - Qt::Key_0);
        else if (focus)
            RatingOperations::setRating(store_, key - Qt::Key_0, *focus);
        return;
    }
    if (key >= Qt::Key_6 && key <= Qt::Key_9) {
        static const ColorLabel labels[] = {ColorLabel::red, ColorLabel::yellow, ColorLabel::green, ColorLabel::blue};
        if (count > 1)
            RatingOperations::setColorLabelForSelected(store_, labels[key - Qt::Key_6]);
        else if (focus)
            RatingOperations::setColorLabel(store_, labels[key - Qt::Key_6], *focus);
        return;
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        const auto plan = GridSelection::deletePlan(store_.filteredPhotos(), store_.selectedPhotoIDs,
                                                    store_.defaults().boolValue(QStringLiteral("deleteOriginalFile")));
        if (plan.kind == GridSelection::DeletePlan::Kind::trash) {
            if (actions.requestDeleteOriginal) {
                actions.requestDeleteOriginal(store_, plan.ids);
            } else {
                store_.pendingDeleteIDs = plan.ids;
                store_.showDeleteOriginalConfirm = true;
            }
            return;
        }
        if (plan.kind == GridSelection::DeletePlan::Kind::removeFromList) {
            if (actions.removeFromList) {
                actions.removeFromList(store_, plan.ids);
            } else {
                store_.photosToRemove = plan.ids;
                store_.showDeleteConfirm = true;
            }
            return;
        }
    }
    event->ignore();
}

void FilmstripView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FilmstripView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FilmstripView::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    if (files.isEmpty()) return;  // nothing the user dragged: nothing moves
    const auto index = indexAt(event->position().toPoint());
    const PhotoItem* p = index ? model_->photoAt(*index) : nullptr;
    if (p && p->isFolder && !p->isParentFolder) {
        // Dropped on a folder cell: the files move into that folder.
        GridFileDrops::importFilesInto(store_, files, p->jpgURL, true);
    } else if (GridActions::shared().importFiles) {
        GridActions::shared().importFiles(store_, files, event->modifiers() & Qt::AltModifier);
    }
    event->acceptProposedAction();
}

QWidget* createFilmstripView(PhotoStore& store, QWidget* parent) { return new FilmstripView(store, parent); }
