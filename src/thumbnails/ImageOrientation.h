#pragma once

#include <QImage>

namespace ImageOrientation {

// The image as it is displayed under EXIF orientation 1..8; the image itself for 1 or an unknown
// value.
QImage applyExif(const QImage& image, int orientation);

// Turned clockwise by `degrees` (taken modulo 360, multiples of 90); the image itself otherwise.
QImage rotateClockwise(const QImage& image, int degrees);

// Whether the orientation swaps width and height (5..8).
inline bool swapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace ImageOrientation
