#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>

// Zoom steps of the preview: fit to the view, or a fixed scale of image pixels to screen pixels
// (100 % shows one image pixel per device pixel).
enum class ZoomPreset { fit, p25, p50, p100, p200, p400, p800 };

namespace ZoomPresets {
// Scale of a fixed preset; 0 for fit.
double scaleOf(ZoomPreset preset);
inline constexpr std::array<ZoomPreset, 6> fixed{ZoomPreset::p25, ZoomPreset::p50, ZoomPreset::p100,
                                                 ZoomPreset::p200, ZoomPreset::p400, ZoomPreset::p800};
inline constexpr double maxScale = 8.0;
}  // namespace ZoomPresets

// Zoom and pan of the single-photo preview, in the coordinates of the full-resolution image in
// display orientation. Widget-free, so its arithmetic is tested on its own.
class PreviewViewState {
public:
    // Full-resolution size of the photo as displayed (any stage's image is drawn into it).
    void setImageSize(QSize size);
    QSize imageSize() const { return imageSize_; }
    // The view's size in logical pixels and its device pixel ratio.
    void setViewSize(QSizeF size, double devicePixelRatio = 1.0);
    QSizeF viewSize() const { return viewSize_; }

    bool isFit() const { return fit_; }
    // Scale fitting the whole image into the view (never above 100 %).
    double fitScale() const;
    // Device pixels per image pixel currently shown.
    double scale() const { return fit_ ? fitScale() : scale_; }
    // Percentage for display, rounded.
    int zoomPercent() const;

    void fitToView();
    // A fixed scale centred on the image's current centre.
    void setPreset(ZoomPreset preset);
    // Next larger / smaller preset; zooming out below the fit scale returns to fit.
    void zoomIn();
    void zoomOut();
    // Multiplies the scale, keeping the image point under `viewPoint` (logical) where it is.
    void zoomBy(double factor, QPointF viewPoint);
    // Fit <-> 100 % at a point (double click).
    void toggleFitActual(QPointF viewPoint);
    // Moves the image by a drag of `delta` logical pixels.
    void panBy(QPointF delta);
    // Shows the image point at the view's centre (mini navigator clicks).
    void centerOn(QPointF imagePoint);
    QPointF center() const { return center_; }

    // Where the full image lies, in view (logical) coordinates.
    QRectF imageRect() const;
    // The part of the image (image coordinates) inside the view.
    QRectF visibleImageRect() const;
    // Whether the shown scale needs more pixels than an image of `loadedLongEdge` holds.
    bool needsMorePixelsThan(int loadedLongEdge) const;
    // Whether the image is larger than the view, so panning and the navigator make sense.
    bool canPan() const;

private:
    void clampCenter();
    QPointF imagePointAt(QPointF viewPoint) const;

    QSize imageSize_;
    QSizeF viewSize_;
    double dpr_ = 1.0;
    bool fit_ = true;
    double scale_ = 1.0;
    bool fixedStep_ = false;  // the scale is a step chosen by the user (100 %), not a free zoom
    QPointF center_;
};
