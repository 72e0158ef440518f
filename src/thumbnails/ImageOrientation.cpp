#include "thumbnails/ImageOrientation.h"

#include <QTransform>

namespace ImageOrientation {

QImage rotateClockwise(const QImage& image, int degrees) {
    const int d = ((degrees % 360) + 360) % 360;
    if (image.isNull() || d == 0 || d % 90 != 0) return image;
    return image.transformed(QTransform().rotate(d));
}

QImage applyExif(const QImage& image, int orientation) {
    if (image.isNull()) return image;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return rotateClockwise(image, 180);
    case 4: return image.mirrored(false, true);
    case 5: return rotateClockwise(image, 90).mirrored(true, false);
    case 6: return rotateClockwise(image, 90);
    case 7: return rotateClockwise(image, 90).mirrored(false, true);
    case 8: return rotateClockwise(image, 270);
    default: return image;
    }
}

}  // namespace ImageOrientation
