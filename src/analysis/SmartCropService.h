#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

// Crop proposals and the attention heat map for the crop editor. Rectangles are normalised to the
// image with the origin at the top left (y downwards). Thread-safe.
namespace SmartCropService {

// Where the subject is: the attention area (union of the salient regions) and the faces whose
// confidence is above 0.5. Replaceable for tests; the default asks Vision.
struct Detectors {
    std::function<std::optional<QRectF>(const QImage&)> attentionArea;
    std::function<QList<QRectF>(const QImage&)> faces;
    static Detectors vision();
};

// A crop around the subject (faces, else the attention area, else the central 80 %), shifted 30 %
// of the way towards the nearest rule-of-thirds point and kept inside the image. `aspectRatio` is
// the wanted width / height in pixels; nothing for a free crop.
QRectF suggestCrop(const QImage& image, std::optional<double> aspectRatio, const Detectors& detectors = Detectors::vision());
// The same proposal for an image of `pixelSize` and detector answers already made.
QRectF suggestCropFor(QSizeF pixelSize, std::optional<double> aspectRatio, const std::optional<QRectF>& attention,
                      const QList<QRectF>& faces);

// Of (1/3, 1/3), (2/3, 1/3), (1/3, 2/3), (2/3, 2/3) the one nearest to `p` (ties: the earlier).
QPointF nearestThirdPoint(QPointF p);

// The attention saliency over the image at its pixel size: transparent where attention is low, a
// translucent red (up to 60 % opaque) where it is high. Null when saliency cannot be computed.
QImage attentionHeatmap(const QImage& image);

}  // namespace SmartCropService
