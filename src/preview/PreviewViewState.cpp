#include "preview/PreviewViewState.h"

#include <algorithm>
#include <cmath>

namespace {
// Two scales closer than this count as the same step.
constexpr double kStepTolerance = 1.01;
}

double ZoomPresets::scaleOf(ZoomPreset preset) {
    switch (preset) {
    case ZoomPreset::fit: return 0;
    case ZoomPreset::p25: return 0.25;
    case ZoomPreset::p50: return 0.5;
    case ZoomPreset::p100: return 1.0;
    case ZoomPreset::p200: return 2.0;
    case ZoomPreset::p400: return 4.0;
    case ZoomPreset::p800: return 8.0;
    }
    return 0;
}

void PreviewViewState::setImageSize(QSize size) {
    if (size == imageSize_) return;
    // The photo's real size replaces a stand-in's (a thumbnail shown before the size was read):
    // keep the same relative spot. A fixed step such as 100 % counts the photo's own pixels and
    // stays; a free zoom keeps what is on screen the same size.
    if (imageSize_.isValid() && !imageSize_.isEmpty() && size.isValid() && !size.isEmpty()) {
        const double k = double(size.width()) / imageSize_.width();
        center_ *= k;
        if (!fixedStep_) scale_ /= k;
    } else {
        center_ = QPointF(size.width() / 2.0, size.height() / 2.0);
    }
    imageSize_ = size;
    clampCenter();
}

void PreviewViewState::setViewSize(QSizeF size, double devicePixelRatio) {
    viewSize_ = size;
    dpr_ = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    clampCenter();
}

double PreviewViewState::fitScale() const {
    if (imageSize_.isEmpty() || viewSize_.isEmpty()) return 1.0;
    const double s = std::min(viewSize_.width() * dpr_ / imageSize_.width(),
                              viewSize_.height() * dpr_ / imageSize_.height());
    return std::min(s, 1.0);
}

int PreviewViewState::zoomPercent() const { return int(std::lround(scale() * 100)); }

void PreviewViewState::fitToView() {
    fit_ = true;
    center_ = QPointF(imageSize_.width() / 2.0, imageSize_.height() / 2.0);
}

void PreviewViewState::setPreset(ZoomPreset preset) {
    if (preset == ZoomPreset::fit) {
        fitToView();
        return;
    }
    if (fit_) center_ = QPointF(imageSize_.width() / 2.0, imageSize_.height() / 2.0);
    fit_ = false;
    fixedStep_ = true;
    scale_ = ZoomPresets::scaleOf(preset);
    clampCenter();
}

void PreviewViewState::zoomIn() {
    const double current = scale();
    for (const ZoomPreset p : ZoomPresets::fixed) {
        if (ZoomPresets::scaleOf(p) > current * kStepTolerance) {
            setPreset(p);
            return;
        }
    }
}

void PreviewViewState::zoomOut() {
    if (fit_) return;
    const double current = scale();
    const double fitS = fitScale();
    for (auto it = ZoomPresets::fixed.rbegin(); it != ZoomPresets::fixed.rend(); ++it) {
        const double s = ZoomPresets::scaleOf(*it);
        if (s * kStepTolerance < current) {
            if (s <= fitS * kStepTolerance) break;
            setPreset(*it);
            return;
        }
    }
    fitToView();
}

QPointF PreviewViewState::imagePointAt(QPointF viewPoint) const {
    const double s = scale() / dpr_;  // logical pixels per image pixel
    const QPointF viewCenter(viewSize_.width() / 2.0, viewSize_.height() / 2.0);
    return center_ + (viewPoint - viewCenter) / s;
}

void PreviewViewState::zoomBy(double factor, QPointF viewPoint) {
    if (imageSize_.isEmpty() || factor <= 0) return;
    const QPointF anchor = imagePointAt(viewPoint);
    const double target = std::clamp(scale() * factor, fitScale(), ZoomPresets::maxScale);
    if (target <= fitScale() * (1.0 + 1e-9)) {
        fitToView();
        return;
    }
    fit_ = false;
    fixedStep_ = false;
    scale_ = target;
    const double s = scale_ / dpr_;
    const QPointF viewCenter(viewSize_.width() / 2.0, viewSize_.height() / 2.0);
    center_ = anchor - (viewPoint - viewCenter) / s;
    clampCenter();
}

void PreviewViewState::toggleFitActual(QPointF viewPoint) {
    if (!fit_) {
        fitToView();
        return;
    }
    const QPointF anchor = imagePointAt(viewPoint);
    fit_ = false;
    fixedStep_ = true;
    scale_ = 1.0;
    center_ = anchor;
    clampCenter();
}

void PreviewViewState::panBy(QPointF delta) {
    if (fit_) return;
    center_ -= delta / (scale_ / dpr_);
    clampCenter();
}

void PreviewViewState::centerOn(QPointF imagePoint) {
    if (fit_) return;
    center_ = imagePoint;
    clampCenter();
}

void PreviewViewState::clampCenter() {
    if (imageSize_.isEmpty()) return;
    if (fit_) {
        center_ = QPointF(imageSize_.width() / 2.0, imageSize_.height() / 2.0);
        return;
    }
    const double s = scale_ / dpr_;
    const double halfW = viewSize_.width() / 2.0 / s;
    const double halfH = viewSize_.height() / 2.0 / s;
    auto clampAxis = [](double c, double half, double length) {
        if (2 * half >= length) return length / 2.0;  // smaller than the view: centred
        return std::clamp(c, half, length - half);
    };
    center_.setX(clampAxis(center_.x(), halfW, imageSize_.width()));
    center_.setY(clampAxis(center_.y(), halfH, imageSize_.height()));
}

QRectF PreviewViewState::imageRect() const {
    if (imageSize_.isEmpty()) return {};
    const double s = scale() / dpr_;
    const QSizeF shown(imageSize_.width() * s, imageSize_.height() * s);
    const QPointF viewCenter(viewSize_.width() / 2.0, viewSize_.height() / 2.0);
    const QPointF topLeft = viewCenter - center_ * s;
    return QRectF(topLeft, shown);
}

QRectF PreviewViewState::visibleImageRect() const {
    if (imageSize_.isEmpty()) return {};
    const double s = scale() / dpr_;
    const QSizeF half(viewSize_.width() / 2.0 / s, viewSize_.height() / 2.0 / s);
    const QRectF r(center_ - QPointF(half.width(), half.height()), half * 2);
    return r.intersected(QRectF(QPointF(0, 0), QSizeF(imageSize_)));
}

bool PreviewViewState::needsMorePixelsThan(int loadedLongEdge) const {
    const int full = std::max(imageSize_.width(), imageSize_.height());
    if (full <= 0 || loadedLongEdge >= full) return false;
    return scale() * full > loadedLongEdge * kStepTolerance;
}

bool PreviewViewState::canPan() const {
    if (fit_ || imageSize_.isEmpty()) return false;
    const QRectF r = imageRect();
    return r.width() > viewSize_.width() + 0.5 || r.height() > viewSize_.height() + 0.5;
}
