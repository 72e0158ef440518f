#pragma once

#include <QImage>
#include <QSize>

namespace ImageShrink {

// `image` made smaller to `size` by area averaging, on the calling thread alone. Qt's smooth
// scaling spreads a large image over its global thread pool and waits for it, so a decode thread
// calling it waits on threads a busy machine starves, and holds up the window's painting, which
// waits on the same pool. The result keeps the image's colour space, pixel ratio and texts.
// A side larger than the image's, or an empty one, gives the image back unchanged.
QImage toSize(const QImage& image, QSize size);

}  // namespace ImageShrink
