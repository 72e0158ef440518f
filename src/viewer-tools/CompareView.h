#pragma once

#include "model/PhotoItem.h"

#include <QDialog>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <optional>

class PhotoStore;
class QCheckBox;
class QGridLayout;
class QLabel;
class QToolButton;
class CompareImageArea;

// The rules of the compare sheet that need no window.
namespace CompareLogic {

// 50 % ... 500 %.
const QList<double>& zoomSteps();
// The next step above / below `scale`; nothing at the end of the steps.
std::optional<double> zoomIn(double scale);
std::optional<double> zoomOut(double scale);

// The photos a compare starts with: the selected photos that are visible, in list order, photos
// only (no folders, videos or other files), at most four.
QList<PhotoItem> initialPhotos(PhotoStore& store);

// The compared set moved by one place through `visible` (photos only), wrapping at both ends.
// Nothing when the list holds no more photos than are compared or the first compared photo is not
// in it.
std::optional<QList<PhotoItem>> cycle(const QList<PhotoItem>& current, int compareCount,
                                      const QList<PhotoItem>& visible, int direction);

// Where one panel draws its image: the fitted size times the scale, never smaller than the area,
// moved by the offset clamped to the image's overhang while zoomed.
struct Geometry {
    QRectF imageRect;  // in the area's coordinates
    double maxX = 0;   // overhang limits of the offset
    double maxY = 0;
};
Geometry geometry(QSizeF area, QSizeF image, double scale, QPointF offset);
QPointF clampOffset(QPointF offset, const Geometry& g);

}  // namespace CompareLogic

// Two to four photos side by side, each with its name, exposure values, stars and quality grade;
// the panels zoom and pan together while "동기화" is on. Left and Right (with any modifier) move
// the whole set one photo through the visible list. Escape or Ctrl+Escape closes.
class CompareView : public QDialog {
    Q_OBJECT
public:
    CompareView(const QList<PhotoItem>& photos, PhotoStore& store, QWidget* parent = nullptr);

    const QList<PhotoItem>& currentPhotos() const { return current_; }
    int compareCount() const { return compareCount_; }
    void setSynced(bool on);
    QList<CompareImageArea*> areas() const;

    void zoomIn();
    void zoomOut();
    void fit();
    void cyclePhotos(int direction);

    // Used by the panels.
    double scaleInForce() const { return synced_ ? syncScale_ : 1.0; }
    QPointF offsetInForce() const { return synced_ ? syncOffset_ : QPointF(); }
    QPointF dragStart() const { return dragStart_; }
    void setPan(QPointF offset, bool alsoDragStart);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildPanels();
    void refreshHeader();

    PhotoStore& store_;
    QList<PhotoItem> current_;
    int compareCount_ = 0;
    double syncScale_ = 1.0;
    QPointF syncOffset_;
    QPointF dragStart_;
    bool synced_ = true;

    QLabel* title_ = nullptr;
    QLabel* percent_ = nullptr;
    QCheckBox* sync_ = nullptr;
    QLabel* lock_ = nullptr;
    QWidget* panels_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

// One panel's image: the cached thumbnail at once, then a 2000-pixel decode. A result for a photo
// the panel no longer shows is dropped.
class CompareImageArea : public QWidget {
    Q_OBJECT
public:
    CompareImageArea(CompareView& owner, const PhotoItem& photo, QWidget* parent = nullptr);
    void setPhoto(const PhotoItem& photo);
    const PhotoItem& photo() const { return photo_; }
    const QImage& image() const { return image_; }
    bool isZoomed() const { return owner_.scaleInForce() > 1.01; }
    CompareLogic::Geometry geometry() const;

signals:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadImage();
    void refreshSpinner();

    CompareView& owner_;
    PhotoItem photo_;
    QImage image_;
    QWidget* spinner_ = nullptr;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
};
