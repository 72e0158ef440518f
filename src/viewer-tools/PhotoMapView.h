#pragma once

#include "model/PhotoItem.h"

#include <QDialog>
#include <QGraphicsView>
#include <QHash>
#include <QPointer>

#include <functional>

class PhotoStore;
class QGraphicsPixmapItem;
class QLabel;
class QStackedWidget;
class MapPinItem;

namespace MapLogic {

struct Region {
    double centerLatitude = 37.5665;
    double centerLongitude = 126.978;
    double spanLatitude = 5;
    double spanLongitude = 5;
    friend bool operator==(const Region&, const Region&) = default;
};

struct Pin {
    QUuid id;
    double latitude = 0;
    double longitude = 0;
    QString title;  // the file name without its extension
    friend bool operator==(const Pin&, const Pin&) = default;
};

// The photos of a list that carry both coordinates, in order (0, 0 included).
QList<PhotoItem> gpsPhotos(const QList<PhotoItem>& photos);
QList<Pin> pins(const QList<PhotoItem>& photos);
// "GPS 사진: 3장 / 전체: 10장"
QString countsText(int placed, int total);
// The region enclosing every pin with a margin of 30 % (at least 0.01° each way). Longitudes are
// plain numbers: pins on both sides of the 180th meridian give a region across the whole world
// between them. Nothing without pins.
std::optional<Region> fitRegion(const QList<Pin>& pins);
// The longitude of the pin's copy nearest the region's centre (±360° steps).
double nearestLongitude(double longitude, double centerLongitude);

// The offline world picture (NASA Blue Marble, public domain) from Debian's marble-qt-data.
QString defaultBackgroundPath();

}  // namespace MapLogic

// The map itself: an equirectangular world on the offline background with a graticule, one pin
// per photo (its title beside the chosen pin), drag to pan, wheel to zoom. A click on a pin calls
// `onSelect` with the photo's id.
class PhotoMapCanvas : public QGraphicsView {
    Q_OBJECT
public:
    explicit PhotoMapCanvas(const QString& backgroundPath, QWidget* parent = nullptr);

    // Adds, moves and removes pins by id; the view itself does not move.
    void setPins(const QList<MapLogic::Pin>& pins);
    QList<MapLogic::Pin> shownPinsForTesting() const;
    void showRegion(const MapLogic::Region& region);
    // The region the view shows now.
    MapLogic::Region visibleRegion() const;
    bool hasBackground() const { return hasBackground_; }
    // Where a pin is drawn, in the view's coordinates.
    std::optional<QPoint> pinPositionForTesting(const QUuid& id) const;

    std::function<void(const QUuid&)> onSelect;

    static constexpr double unitsPerDegree = 10;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF scenePoint(double latitude, double longitude) const;
    void placePin(MapPinItem* pin, const MapLogic::Pin& data);

    QHash<QUuid, MapPinItem*> pins_;
    MapLogic::Region region_;
    bool hasBackground_ = false;
};

// The map sheet: the header with its counts and the map of the visible photos that carry a GPS
// position (or a message when none does). Choosing a pin selects that photo alone; the sheet stays.
// The map fits its pins when it comes on screen; each change of the list, the filters or the
// selection places the pins again and brings the map back to that region.
class PhotoMapView : public QDialog {
    Q_OBJECT
public:
    explicit PhotoMapView(PhotoStore& store, QWidget* parent = nullptr,
                          const QString& backgroundPath = MapLogic::defaultBackgroundPath());

    PhotoMapCanvas* canvas() const { return canvas_; }
    const MapLogic::Region& region() const { return region_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    PhotoStore& store_;
    QLabel* counts_ = nullptr;
    QLabel* note_ = nullptr;
    QStackedWidget* body_ = nullptr;
    PhotoMapCanvas* canvas_ = nullptr;
    MapLogic::Region region_;
    bool mapShown_ = false;
};
