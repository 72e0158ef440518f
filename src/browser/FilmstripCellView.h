#pragma once

#include "browser/FilmstripCellLook.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;
struct PhotoItem;

// Paints one filmstrip cell: the thumbnail box (or the folder symbol) with the RAW and G-Select
// badges, the name, five stars, and the background, border and ring of its state. `thumbnail`
// is whatever the caches hold for the shown file (null: an empty box). Sizes are logical pixels.
namespace FilmstripCellView {

// With `boxShownByView` a photo's box (thumbnail and badges) is left to the view placed over it.
void paint(QPainter& painter, const QRectF& cell, const PhotoItem& photo, const FilmstripCellLook::State& state,
           double cellHeight, const QImage& thumbnail, bool boxShownByView = false);

// The RAW and G-Select badges of a photo's box.
void paintBadges(QPainter& painter, const QRectF& box, const PhotoItem& photo);

// The name line within `width`: cut in its middle, so its start and its extension stay.
QString fittedName(const QString& name, double width);

// Where the box sits inside a cell drawn at `cell`.
QRectF boxRect(const QRectF& cell, double cellHeight);

} // namespace FilmstripCellView
