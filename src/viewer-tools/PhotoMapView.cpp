#include "viewer-tools/PhotoMapView.h"

#include "metadata/ToolTheme.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "store/PhotoStore.h"

#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace MapLogic {

QList<PhotoItem> gpsPhotos(const QList<PhotoItem>& photos) {
    QList<PhotoItem> out;
    for (const PhotoItem& p : photos)
        if (p.exifData && p.exifData->latitude && p.exifData->longitude) out << p;
    return out;
}

QList<Pin> pins(const QList<PhotoItem>& photos) {
    QList<Pin> out;
    for (const PhotoItem& p : gpsPhotos(photos))
        out << Pin{p.id, *p.exifData->latitude, *p.exifData->longitude, QFileInfo(p.displayURL()).completeBaseName()};
    return out;
}

QString countsText(int placed, int total) {
    return QStringLiteral("GPS 사진: ") + QString::number(placed) + QStringLiteral("장 / 전체: ") + QString::number(total) +
           QStringLiteral("장");
}

std::optional<Region> fitRegion(const QList<Pin>& pins) {
    if (pins.isEmpty()) return std::nullopt;
    double minLat = pins.first().latitude, maxLat = minLat;
    double minLon = pins.first().longitude, maxLon = minLon;
    for (const Pin& p : pins) {
        minLat = std::min(minLat, p.latitude);
        maxLat = std::max(maxLat, p.latitude);
        minLon = std::min(minLon, p.longitude);
        maxLon = std::max(maxLon, p.longitude);
    }
    Region r;
    r.centerLatitude = (minLat + maxLat) / 2;
    r.centerLongitude = (minLon + maxLon) / 2;
    r.spanLatitude = std::max((maxLat - minLat) * 1.3, 0.01);
    r.spanLongitude = std::max((maxLon - minLon) * 1.3, 0.01);
    return r;
}

double nearestLongitude(double longitude, double center) {
    return longitude + 360.0 * std::round((center - longitude) / 360.0);
}

QString defaultBackgroundPath() {
    return QStringLiteral("/usr/share/marble/data/maps/earth/bluemarble/bluemarble.jpg");
}

}  // namespace MapLogic

// ---- pins ----------------------------------------------------------------------------------------

class MapPinItem : public QGraphicsItem {
public:
    explicit MapPinItem(const MapLogic::Pin& pin) : pin_(pin) {
        setFlag(ItemIgnoresTransformations);
        setZValue(10);
        setToolTip(ToolTheme::plainToolTip(pin.title));
        setCursor(Qt::PointingHandCursor);
    }
    const MapLogic::Pin& pin() const { return pin_; }
    void setPin(const MapLogic::Pin& pin) {
        pin_ = pin;
        setToolTip(ToolTheme::plainToolTip(pin.title));
        update();
    }
    void setChosen(bool chosen) {
        prepareGeometryChange();
        chosen_ = chosen;
        setZValue(chosen ? 11 : 10);
    }
    QRectF boundingRect() const override {
        QRectF r(-13, -34, 26, 35);
        if (chosen_) r = r.united(titleRect());
        return r;
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        // A marker balloon with its tip on the position.
        QPainterPath balloon;
        balloon.addEllipse(QPointF(0, -21), 12, 12);
        QPainterPath tip;
        tip.moveTo(-7, -12);
        tip.lineTo(0, 0);
        tip.lineTo(7, -12);
        tip.closeSubpath();
        p->setPen(QPen(QColor(255, 255, 255, 220), 1.5));
        p->setBrush(AppTheme::systemBlue());
        p->drawPath(balloon.united(tip));
        p->drawPixmap(QRectF(-7, -28, 14, 14), Icons::pixmap(QStringLiteral("camera.fill"), Qt::white, 14, 2.0),
                      QRectF(0, 0, 28, 28));
        if (!chosen_) return;
        const QRectF box = titleRect();
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 190));
        p->drawRoundedRect(box, 5, 5);
        p->setPen(Qt::white);
        p->setFont(ToolTheme::font(11, QFont::Medium));
        p->drawText(box, Qt::AlignCenter, pin_.title);
    }

private:
    QRectF titleRect() const {
        const QFontMetricsF fm(ToolTheme::font(11, QFont::Medium));
        const double w = fm.horizontalAdvance(pin_.title) + 16;
        return QRectF(-w / 2, -62, w, fm.height() + 8);
    }
    MapLogic::Pin pin_;
    bool chosen_ = false;
};

// ---- the canvas ----------------------------------------------------------------------------------

PhotoMapCanvas::PhotoMapCanvas(const QString& backgroundPath, QWidget* parent) : QGraphicsView(parent) {
    setObjectName(QStringLiteral("photoMapCanvas"));
    auto* scene = new QGraphicsScene(this);
    const double k = unitsPerDegree;
    // Three copies of the world side by side, so the map pans across the 180th meridian.
    scene->setSceneRect(-540 * k, -90 * k, 1080 * k, 180 * k);
    scene->setBackgroundBrush(QColor(10, 28, 52));
    const QImage world(backgroundPath);
    hasBackground_ = !world.isNull();
    if (hasBackground_) {
        const QPixmap pix = QPixmap::fromImage(world);
        for (int copy = -1; copy <= 1; ++copy) {
            auto* item = scene->addPixmap(pix);
            item->setTransformationMode(Qt::SmoothTransformation);
            item->setScale(360 * k / pix.width());
            item->setPos((copy * 360 - 180) * k, -90 * k);
            item->setZValue(0);
        }
    }
    QPen grid(QColor(255, 255, 255, hasBackground_ ? 60 : 110), 0);
    for (int lon = -540; lon <= 540; lon += 30) scene->addLine(lon * k, -90 * k, lon * k, 90 * k, grid)->setZValue(1);
    for (int lat = -90; lat <= 90; lat += 30) scene->addLine(-540 * k, -lat * k, 540 * k, -lat * k, grid)->setZValue(1);
    setScene(scene);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

QPointF PhotoMapCanvas::scenePoint(double latitude, double longitude) const {
    return QPointF(longitude * unitsPerDegree, -latitude * unitsPerDegree);
}

void PhotoMapCanvas::placePin(MapPinItem* pin, const MapLogic::Pin& data) {
    pin->setPin(data);
    pin->setPos(scenePoint(data.latitude, MapLogic::nearestLongitude(data.longitude, region_.centerLongitude)));
}

void PhotoMapCanvas::setPins(const QList<MapLogic::Pin>& pins) {
    QSet<QUuid> keep;
    for (const MapLogic::Pin& p : pins) {
        keep.insert(p.id);
        MapPinItem* item = pins_.value(p.id);
        if (!item) {
            item = new MapPinItem(p);
            scene()->addItem(item);
            pins_.insert(p.id, item);
        }
        placePin(item, p);
    }
    for (auto it = pins_.begin(); it != pins_.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = pins_.erase(it);
    }
}

QList<MapLogic::Pin> PhotoMapCanvas::shownPinsForTesting() const {
    QList<MapLogic::Pin> out;
    for (const MapPinItem* item : pins_) out << item->pin();
    return out;
}

std::optional<QPoint> PhotoMapCanvas::pinPositionForTesting(const QUuid& id) const {
    const MapPinItem* item = pins_.value(id);
    if (!item) return std::nullopt;
    return mapFromScene(item->pos()) + QPoint(0, -20);
}

void PhotoMapCanvas::showRegion(const MapLogic::Region& region) {
    region_ = region;
    const double k = unitsPerDegree;
    const QRectF r((region.centerLongitude - region.spanLongitude / 2) * k, -(region.centerLatitude + region.spanLatitude / 2) * k,
                   region.spanLongitude * k, region.spanLatitude * k);
    for (auto it = pins_.begin(); it != pins_.end(); ++it) placePin(it.value(), it.value()->pin());
    fitInView(r, Qt::KeepAspectRatio);
}

MapLogic::Region PhotoMapCanvas::visibleRegion() const {
    const QRectF r = mapToScene(viewport()->rect()).boundingRect();
    const double k = unitsPerDegree;
    return MapLogic::Region{-r.center().y() / k, r.center().x() / k, r.height() / k, r.width() / k};
}

void PhotoMapCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        for (QGraphicsItem* item : items(event->position().toPoint())) {
            if (auto* pin = dynamic_cast<MapPinItem*>(item)) {
                for (MapPinItem* other : pins_) other->setChosen(other == pin);
                if (onSelect) onSelect(pin->pin().id);
                event->accept();
                return;
            }
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void PhotoMapCanvas::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    double factor = std::pow(1.25, notches);
    // Never smaller than the whole world in height.
    const double minScale = viewport()->height() / (180 * unitsPerDegree);
    if (transform().m11() * factor < minScale) factor = minScale / transform().m11();
    scale(factor, factor);
    event->accept();
}

void PhotoMapCanvas::resizeEvent(QResizeEvent* event) {
    const MapLogic::Region shown = visibleRegion();
    QGraphicsView::resizeEvent(event);
    if (event->oldSize().isValid() && !event->oldSize().isEmpty()) showRegion(shown);
}

// ---- the sheet -----------------------------------------------------------------------------------

PhotoMapView::PhotoMapView(PhotoStore& store, QWidget* parent, const QString& backgroundPath)
    : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("photoMapView"));
    setWindowTitle(QStringLiteral("GPS 지도"));
    setMinimumSize(600, 450);
    resize(960, 660);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(ToolTheme::symbol(QStringLiteral("map.fill"), AppTheme::accent(), 14, header));
    row->addWidget(ToolTheme::text(QStringLiteral("GPS 지도"), ToolTheme::font(14, QFont::Bold), {}, header));
    row->addStretch(1);
    counts_ = ToolTheme::text(QString(), ToolTheme::font(11), ToolTheme::secondary(), header);
    counts_->setObjectName(QStringLiteral("counts"));
    row->addWidget(counts_);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoRaise(true);
    close->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), ToolTheme::secondary(), ToolTheme::px(16)));
    close->setIconSize(QSize(ToolTheme::px(16), ToolTheme::px(16)));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    root->addWidget(header);
    root->addWidget(ToolTheme::hLine(this));

    body_ = new QStackedWidget(this);
    auto* empty = new QWidget(body_);
    auto* emptyCol = new QVBoxLayout(empty);
    emptyCol->setSpacing(12);
    emptyCol->addStretch(1);
    emptyCol->addWidget(ToolTheme::symbol(QStringLiteral("location.slash"), ToolTheme::secondary(), 48, empty), 0, Qt::AlignCenter);
    QLabel* message = ToolTheme::text(QStringLiteral("GPS 정보가 있는 사진이 없습니다"), ToolTheme::font(14), ToolTheme::secondary(), empty);
    message->setAlignment(Qt::AlignCenter);
    emptyCol->addWidget(message);
    emptyCol->addStretch(1);
    body_->addWidget(empty);

    auto* mapPage = new QWidget(body_);
    auto* mapCol = new QVBoxLayout(mapPage);
    mapCol->setContentsMargins(0, 0, 0, 0);
    canvas_ = new PhotoMapCanvas(backgroundPath, mapPage);
    canvas_->onSelect = [this](const QUuid& id) { store_.selectPhoto(id, false, false); };
    mapCol->addWidget(canvas_);
    note_ = ToolTheme::text(canvas_->hasBackground() ? QStringLiteral("오프라인 지도 — 세계 배경만 (도로·지명 없음)")
                                                     : QStringLiteral("지도 배경 없음"),
                            ToolTheme::font(10), QColor(255, 255, 255, 220), canvas_);
    note_->setObjectName(QStringLiteral("mapNote"));
    note_->setStyleSheet(QStringLiteral("color: white; background: rgba(0,0,0,150); border-radius: 4px; padding: 3px 7px;"));
    note_->adjustSize();
    note_->move(10, 10);
    body_->addWidget(mapPage);
    root->addWidget(body_, 1);

    // The initial region of the sheet, until the pins are fitted.
    canvas_->showRegion(region_);
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::filtersChanged, &PhotoStore::selectionChanged})
        connect(&store_, signal, this, &PhotoMapView::refresh);
    refresh();
}

void PhotoMapView::refresh() {
    const QList<PhotoItem> photos = store_.filteredPhotos();
    int total = 0;
    for (const PhotoItem& p : photos)
        if (!p.isFolder && !p.isParentFolder) ++total;
    const QList<MapLogic::Pin> pins = MapLogic::pins(photos);
    counts_->setText(MapLogic::countsText(int(pins.size()), total));
    canvas_->setPins(pins);
    body_->setCurrentIndex(pins.isEmpty() ? 0 : 1);
    const bool mapShown = !pins.isEmpty() && isVisible();
    // The map coming on screen fits its pins; every update after that returns to that region,
    // whatever the user's panning and zooming did meanwhile.
    if (mapShown && !mapShown_) region_ = *MapLogic::fitRegion(pins);
    mapShown_ = mapShown;
    if (mapShown) canvas_->showRegion(region_);
}

void PhotoMapView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    refresh();
}
