#include "viewer-tools/MultiPreviewGrid.h"

#include "metadata/MetadataEditing.h"
#include "metadata/ToolTheme.h"
#include "model/AppTheme.h"
#include "model/StarDisplayView.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "store/PhotoStore.h"
#include "thumbnails/ThumbnailCache.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace MultiGridLogic {

int optimalCols(int count, double width, double height) {
    const int n = std::max(1, count);
    if (height <= 0) return 1;
    if (width / (height / n) <= 2.25) return 1;
    const int rows2 = (n + 1) / 2;
    if ((width / 2) / (height / rows2) <= 2.25) return 2;
    return 3;
}

Layout layout(PhotoStore& store, int maxDisplay) {
    const QList<PhotoItem> selected = MetadataEditing::selectedPhotosInListOrder(store);
    Layout out;
    const int total = int(selected.size());  // ids that no longer resolve are not counted
    const QList<PhotoItem> limited = selected.mid(0, std::max(0, maxDisplay));
    if (maxDisplay < total) {
        out.overflow = true;
        out.shown = limited.mid(0, maxDisplay - 1);
        out.overflowPhoto = limited.last();
    } else {
        out.shown = limited;
    }
    out.remaining = total - int(out.shown.size());
    return out;
}

CellGrid cellGrid(int count, double width, double height) {
    CellGrid g;
    g.cols = optimalCols(count, width, height);
    g.rows = std::max(1, (count + g.cols - 1) / g.cols);
    g.cellWidth = (width - (g.cols - 1) * 3.0) / g.cols;
    g.cellHeight = (height - (g.rows - 1) * 3.0) / g.rows;
    return g;
}

int decodeSize(double cellWidth, double cellHeight, double backingScale) {
    const int px = int(backingScale * std::max(cellWidth, cellHeight));
    return std::max(px, 1600);
}

QString sizeKey(const QString& displayURL, int px) {
    return displayURL + QStringLiteral(".r") + QString::number(px);
}

}  // namespace MultiGridLogic

namespace {

double backingScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

// `image` covering `size` (the overhang cropped), centred.
QPixmap cover(const QImage& image, QSize size, qreal dpr) {
    const QSize px = size * dpr;
    if (image.isNull() || px.isEmpty()) return {};
    const QImage scaled = image.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop((scaled.width() - px.width()) / 2, (scaled.height() - px.height()) / 2, px.width(), px.height());
    QPixmap out = QPixmap::fromImage(scaled.copy(crop));
    out.setDevicePixelRatio(dpr);
    return out;
}

}  // namespace

// ---- the grid ------------------------------------------------------------------------------------

MultiPreviewGrid::MultiPreviewGrid(PhotoStore& store, int maxDisplay, QWidget* parent)
    : QWidget(parent), store_(store), maxDisplay_(maxDisplay) {
    setObjectName(QStringLiteral("multiPreviewGrid"));
    for (auto signal : {&PhotoStore::selectionChanged, &PhotoStore::listChanged, &PhotoStore::settingsChanged})
        connect(&store_, signal, this, &MultiPreviewGrid::refresh);
    refresh();
}

QString MultiPreviewGrid::overflowText() const {
    return layout_.overflow ? QStringLiteral("+") + QString::number(layout_.remaining) + QStringLiteral("장") : QString();
}

void MultiPreviewGrid::refresh() {
    layout_ = MultiGridLogic::layout(store_, maxDisplay_);
    QSet<QUuid> keep;
    QList<MultiPreviewCell*> fresh;
    for (const PhotoItem& p : layout_.shown) {
        keep.insert(p.id);
        if (MultiPreviewCell* cell = cells_.value(p.id)) {
            cell->setPhoto(p);
        } else {
            cell = new MultiPreviewCell(store_, p, this);
            cells_.insert(p.id, cell);
            fresh << cell;
        }
    }
    // A photo that leaves the grid loses its cell; coming back it starts from the thumbnail again.
    // The cell may be the one whose click changed the selection, so it goes once that click is over.
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = cells_.erase(it);
    }
    relayout();
    // Shown once placed, so a cell decodes for its real size.
    if (isVisible())
        for (MultiPreviewCell* cell : fresh) cell->show();
    update();
}

void MultiPreviewGrid::relayout() {
    const int n = layout_.cellCount();
    if (n == 0) {
        overflowRect_ = {};
        return;
    }
    const MultiGridLogic::CellGrid g = MultiGridLogic::cellGrid(n, width(), height());
    const double gridWidth = g.cols * g.cellWidth + (g.cols - 1) * 3.0;
    const double left = (width() - gridWidth) / 2;
    const auto rectAt = [&](int i) {
        const int r = i / g.cols, c = i % g.cols;
        return QRectF(left + c * (g.cellWidth + 3), r * (g.cellHeight + 3), g.cellWidth, g.cellHeight).toRect();
    };
    int i = 0;
    for (const PhotoItem& p : layout_.shown)
        if (MultiPreviewCell* cell = cells_.value(p.id)) cell->setGeometry(rectAt(i++));
    overflowRect_ = layout_.overflow ? rectAt(i) : QRect();
}

void MultiPreviewGrid::resizeEvent(QResizeEvent*) {
    relayout();
}

void MultiPreviewGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (overflowRect_.isEmpty()) return;
    const QRect r = overflowRect_;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(r), 3, 3);
    p.setClipPath(clip);
    p.fillRect(r, store_.previewBackgroundColor());
    if (layout_.overflowPhoto) {
        // Only a thumbnail already in memory backs the cell; nothing is loaded for it.
        const QImage thumb = ThumbnailCache::shared().get(layout_.overflowPhoto->jpgURL);
        if (!thumb.isNull()) {
            // A cheap blur: down to a few pixels and smoothly back up.
            const QImage tiny = thumb.scaled(std::max(1, thumb.width() / 16), std::max(1, thumb.height() / 16),
                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(r, cover(tiny, r.size(), 1.0));
        }
    }
    p.fillRect(r, QColor(0, 0, 0, 153));
    p.setPen(Qt::white);
    QFont font = AppTheme::systemFont(std::max(8.0, std::min(r.width(), r.height()) * 0.2), QFont::Bold);
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter, overflowText());
}

// ---- one cell ------------------------------------------------------------------------------------

MultiPreviewCell::MultiPreviewCell(PhotoStore& store, const PhotoItem& photo, QWidget* parent)
    : QWidget(parent), store_(store), photo_(photo) {
    setObjectName(QStringLiteral("multiPreviewCell"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    rotationToken_ = NotificationCenter::defaultCenter().addObserver(
        QLatin1String(PreviewNotifications::rotationInvalidate), Delivery::MainThread,
        [this](const Notification& n) {
            const QString path = n.object.toString();
            if (path.isEmpty()) return;
            if (path != photo_.jpgURL && path != photo_.rawURL.value_or(QString()) && path != photo_.displayURL()) return;
            hiRes_ = QImage();
            scaled_ = QPixmap();
            PreviewImageCache::shared().remove(MultiGridLogic::sizeKey(photo_.displayURL(), requested_));
            loadHiRes();
            update();
        },
        this);
}

MultiPreviewCell::~MultiPreviewCell() {
    NotificationCenter::defaultCenter().removeObserver(rotationToken_);
}

void MultiPreviewCell::setPhoto(const PhotoItem& photo) {
    photo_ = photo;
    update();
}

void MultiPreviewCell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loadStarted_) loadHiRes();
}

void MultiPreviewCell::loadHiRes() {
    loadStarted_ = true;
    const int px = MultiGridLogic::decodeSize(width(), height(), backingScale());
    requested_ = px;
    const QString url = photo_.displayURL();
    const QString key = MultiGridLogic::sizeKey(url, px);
    if (PreviewImageCache::shared().memoryContains(key)) {
        hiRes_ = PreviewImageCache::shared().get(key);
        scaled_ = QPixmap();
        update();
        emit hiResLoaded();
        return;
    }
    const QUuid id = photo_.id;
    QPointer<MultiPreviewCell> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, id, url, key, px] {
        QImage image = PreviewImageCache::shared().get(key);  // the disk tier, off the main thread
        if (image.isNull()) {
            // Neither kept nor shown when the photo was deleted, replaced or turned meanwhile: the
            // cell was told and loads it again.
            const PreviewImageCache::Mark mark = PreviewImageCache::shared().mark();
            image = PreviewImageCache::loadOptimized(url, px);
            if (!image.isNull() && !PreviewImageCache::shared().set(key, image, mark)) image = QImage();
        }
        MainQueue::async([self, id, image] {
            if (!self || self->photo_.id != id || image.isNull()) return;
            self->hiRes_ = image;
            self->scaled_ = QPixmap();
            self->update();
            emit self->hiResLoaded();
        });
    });
}

void MultiPreviewCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(r, 3, 3);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setClipPath(clip);
    p.fillRect(rect(), store_.previewBackgroundColor());

    const QImage source = !hiRes_.isNull() ? hiRes_ : ThumbnailCache::shared().get(photo_.jpgURL);
    if (!source.isNull()) {
        const qint64 key = source.cacheKey() ^ (qint64(width()) << 40) ^ (qint64(height()) << 20);
        if (scaled_.isNull() || key != scaledKey_) {
            scaled_ = cover(source, size(), devicePixelRatioF());
            scaledKey_ = key;
        }
        p.drawPixmap(0, 0, scaled_);
    } else {
        // A small spinner-like ring until something is there.
        p.setPen(QPen(QColor(255, 255, 255, 120), 2));
        const double s = std::min(width(), height()) * 0.08;
        p.drawArc(QRectF(width() / 2.0 - s, height() / 2.0 - s, 2 * s, 2 * s), 0, 270 * 16);
    }

    if (photo_.isSpacePicked) {
        p.setPen(QPen(QColor(255, 59, 48), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }
    if (photo_.rating >= 1) {
        const int n = std::min(photo_.rating, 5);
        const double star = ToolTheme::px(7);
        const QRectF badge(width() - 3 - (n * star + (n - 1) + 4), 3, n * star + (n - 1) + 4, star + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 128));
        p.drawRoundedRect(badge, 2, 2);
        for (int i = 0; i < n; ++i)
            StarDisplayView::paintStar(p, QRectF(badge.left() + 2 + i * (star + 1), badge.top() + 2, star, star), true,
                                       AppTheme::starGold());
    }
    const QString name = QFileInfo(photo_.displayURL()).fileName();
    QFont font = ToolTheme::mono(13, QFont::DemiBold);
    p.setFont(font);
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(name, Qt::ElideMiddle, std::max(0, width() - 24));
    const QRectF label((width() - (fm.horizontalAdvance(shown) + 12)) / 2, height() - 5 - (fm.height() + 6),
                       fm.horizontalAdvance(shown) + 12, fm.height() + 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 166));
    p.drawRoundedRect(label, 3, 3);
    p.setPen(Qt::white);
    p.drawText(label, Qt::AlignCenter, shown);
}

void MultiPreviewCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    const QUuid id = photo_.id;
    // Selecting may take this cell away; the call comes last.
    store_.selectPhoto(id, false, false);
}
