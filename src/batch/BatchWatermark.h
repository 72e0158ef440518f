#pragma once

#include "batch/BatchProcessService.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>

class QPainter;

// The watermark the batch writes into each picture. Coordinates are pixels of the picture with the
// origin at the top-left corner and y growing downwards.
namespace BatchWatermark {

// Top-left corner of a `box`-sized mark in a picture of size `image`, `margin` in from the edges
// named by the position (centred for `center`; `diagonalFill` has no single place).
QPointF placement(BatchProcessService::WatermarkPosition position, QSizeF image, QSizeF box, double margin);

// Anchors of the tiles of the diagonal fill: the lower-left corner of each unrotated text or logo,
// about which it is turned 30° clockwise, so each line falls from left to right. Rows are counted
// upwards from one picture height below the bottom edge to one above the top edge, columns from one
// picture width left of the left edge to one right of the right edge. Text: every 3.5 × its height
// and 1.8 × its width, both far ends included; logo: every 2.5 × its height and 2 × its width, far
// ends excluded. A mark measuring zero either way has no tiles.
QList<QPointF> textTileAnchors(QSizeF image, QSizeF text);
QList<QPointF> logoTileAnchors(QSizeF image, QSizeF logo);

// Size of a logo of `logoPixels` fitted into a square of side scale × the picture's longer side
// (enlarged when the logo is smaller).
QSizeF logoSize(QSizeF image, QSize logoPixels, double scale);

// Draws the text (with its shadow outside the diagonal fill) and then the logo over `canvas`,
// which is Format_ARGB32_Premultiplied or Format_RGBA64_Premultiplied. `logo` may be null.
void draw(QImage& canvas, const BatchProcessService::Options& options, const QImage& logo);
// The same through `painter` onto a picture of size `image` in the painter's coordinates (a
// preview scales the painter down to show what the written file will hold).
void draw(QPainter& painter, QSizeF image, const BatchProcessService::Options& options, const QImage& logo);

// The watermark font at `pixels` pixels for drawing on `device` (Noto Sans CJK KR, medium).
QFont font(double pixels, const QPaintDevice* device);

}  // namespace BatchWatermark
