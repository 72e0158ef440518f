#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The arithmetic of the crop rectangle editor: the fitted picture, the handles, drags with an
// optional aspect lock (a pixel aspect, width / height in image units) and the clamps. Rectangles
// are normalised to the picture: (0, 0) top-left, (1, 1) bottom-right. Pure functions.
namespace CropGeometry {

enum class Handle { topLeft, topRight, bottomLeft, bottomRight, top, bottom, leading, trailing, move };

inline constexpr double minSide = 0.05;
inline constexpr double cornerRadius = 22;  // points
inline constexpr double edgeBand = 14;
inline constexpr double edgeMargin = 20;

// The picture fitted into a view of `view`; empty without a picture.
QRectF imageRect(QSizeF image, QSizeF view);
// The crop rectangle in view coordinates.
QRectF viewRect(const QRectF& imageRect, const QRectF& crop);
// The handle under a point (view coordinates) of the crop rectangle R.
std::optional<Handle> handleAt(QPointF point, const QRectF& R);
// The lock a drag uses: the set ratio, else with Shift the current crop's own shape.
std::optional<double> effectivePixelAspect(std::optional<double> locked, const QRectF& crop, QSizeF image);
// The rectangle after a drag of (dxN, dyN) (normalised) from `start` on `handle`.
QRectF applyDrag(const QRectF& start, Handle handle, double dxN, double dyN, std::optional<double> lock,
                 QSizeF image);
// Keeps a rectangle inside the picture with sides of at least minSide, in the locked shape when
// there is a lock (shrunk about its centre near an edge).
QRectF clampNormalized(const QRectF& rect, std::optional<double> lock, QSizeF image);

}  // namespace CropGeometry
