#pragma once

#include "model/PhotoItem.h"
#include "platform/NotificationCenter.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QWidget>

class PhotoStore;
class MultiPreviewCell;

namespace MultiGridLogic {

// 1 or 2 columns when a cell would be at most 2.25 times as wide as high, else 3.
int optimalCols(int count, double width, double height);

struct Layout {
    QList<PhotoItem> shown;   // the photos with a cell, in list order
    bool overflow = false;    // one more cell says how many are not shown
    int remaining = 0;        // selected photos without a cell
    std::optional<PhotoItem> overflowPhoto;  // the first photo not shown (its thumbnail backs the overflow cell)
    int cellCount() const { return int(shown.size()) + (overflow ? 1 : 0); }
};
// The cells for the store's selection: selected photos that resolve (folders left out), in the
// order the list shows them; with more than `maxDisplay`, the first maxDisplay - 1 and an
// overflow cell.
Layout layout(PhotoStore& store, int maxDisplay);

struct CellGrid {
    int cols = 1;
    int rows = 1;
    double cellWidth = 0;
    double cellHeight = 0;
};
CellGrid cellGrid(int count, double width, double height);

// The long side a cell decodes at: its pixel size, never below 1600.
int decodeSize(double cellWidth, double cellHeight, double backingScale);
// The preview-cache key of a cell's image: the display URL with ".r<px>".
QString sizeKey(const QString& displayURL, int px);

}  // namespace MultiGridLogic

// The selection shown in place of the single preview while two or more photos are selected: a
// fitted grid (no scrolling) of up to nine cells, the last saying "+N장" when more are selected.
// Each cell shows the cached thumbnail at once and then an image decoded for its size; a click on a
// cell makes its photo the only selection.
class MultiPreviewGrid : public QWidget {
    Q_OBJECT
public:
    explicit MultiPreviewGrid(PhotoStore& store, int maxDisplay = 9, QWidget* parent = nullptr);

    QString overflowText() const;
    QRect overflowRect() const { return overflowRect_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void relayout();

    PhotoStore& store_;
    const int maxDisplay_;
    MultiGridLogic::Layout layout_;
    QHash<QUuid, MultiPreviewCell*> cells_;
    QRect overflowRect_;
};

class MultiPreviewCell : public QWidget {
    Q_OBJECT
public:
    MultiPreviewCell(PhotoStore& store, const PhotoItem& photo, QWidget* parent = nullptr);
    ~MultiPreviewCell() override;

    const PhotoItem& photo() const { return photo_; }
    void setPhoto(const PhotoItem& photo);  // the same photo with new marks
    const QImage& hiResImage() const { return hiRes_; }
    // The long side of the last decode this cell asked for; 0 before.
    int requestedSize() const { return requested_; }
    void loadHiRes();

signals:
    void hiResLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    PhotoStore& store_;
    PhotoItem photo_;
    QImage hiRes_;
    int requested_ = 0;
    bool loadStarted_ = false;
    QPixmap scaled_;  // the image at the cell's size, made once per size
    qint64 scaledKey_ = 0;
    ObserverToken rotationToken_ = 0;
};
