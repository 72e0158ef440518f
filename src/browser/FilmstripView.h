#pragma once

#include "browser/FilmstripLayout.h"

#include <QWidget>

#include <optional>

class GridThumbnailSource;
class PhotoGridModel;
class PhotoStore;
class ThumbnailCollectionViewItem;

// The strip of thumbnails under the preview in the filmstrip layout: a window of cells around
// the focus (or around a detached centre while several photos are selected), a scrollbar, wheel
// steps, clicks, folder opening, its own keys, the photo menu and drag-out of files.
class FilmstripView : public QWidget {
    Q_OBJECT
public:
    FilmstripView(PhotoStore& store, QWidget* parent = nullptr, GridThumbnailSource* thumbs = nullptr);

    double stripHeight() const { return height_; }
    int visibleSlots() const;
    int windowStart() const;
    std::optional<int> centreIndex() const;
    std::optional<int> viewportCenterIdx() const { return viewportCenterIdx_; }
    // Rectangle of slot s (0-based) in widget coordinates.
    QRect slotRect(int slot) const;
    // Index in the visible list of the cell under a point.
    std::optional<int> indexAt(const QPoint& p) const;
    // Moves by wheel steps (positive: toward the end).
    void step(int steps);
    void flushUpdates();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void scheduleUpdate();
    void scrubTo(double x);
    QRect trackRect() const;

    PhotoStore& store_;
    GridThumbnailSource* thumbs_;
    PhotoGridModel* model_;
    ThumbnailCollectionViewItem* cells_;
    double height_ = 120;
    std::optional<int> viewportCenterIdx_;
    FilmstripLayout::WheelAccumulator wheel_;
    bool updateQueued_ = false;
    std::optional<QPoint> pressPos_;
    std::optional<int> pressIndex_;
};
