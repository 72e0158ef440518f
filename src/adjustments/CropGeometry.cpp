#include "adjustments/CropGeometry.h"

#include "adjustments/DevelopSettings.h"

#include <algorithm>
#include <cmath>

namespace CropGeometry {

namespace {

double squared(QPointF a, QPointF b) {
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

// A negative width or height turns over.
QRectF turnedOver(QRectF r) {
    if (r.width() < 0) r = QRectF(r.x() + r.width(), r.y(), -r.width(), r.height());
    if (r.height() < 0) r = QRectF(r.x(), r.y() + r.height(), r.width(), -r.height());
    return r;
}

}  // namespace

QRectF imageRect(QSizeF image, QSizeF view) {
    if (!(image.width() > 0) || !(image.height() > 0)) return {};
    const double a = image.width() / image.height();
    const double W = view.width(), H = view.height();
    const double v = W / std::max(H, 1.0);
    if (a > v) return QRectF(0, (H - W / a) / 2, W, W / a);
    return QRectF((W - a * H) / 2, 0, a * H, H);
}

QRectF viewRect(const QRectF& r, const QRectF& c) {
    return QRectF(r.x() + c.x() * r.width(), r.y() + c.y() * r.height(), c.width() * r.width(), c.height() * r.height());
}

std::optional<Handle> handleAt(QPointF p, const QRectF& R) {
    const double r2 = cornerRadius * cornerRadius;
    if (squared(p, R.topLeft()) <= r2) return Handle::topLeft;
    if (squared(p, R.topRight()) <= r2) return Handle::topRight;
    if (squared(p, R.bottomLeft()) <= r2) return Handle::bottomLeft;
    if (squared(p, R.bottomRight()) <= r2) return Handle::bottomRight;
    const bool inX = p.x() > R.left() + edgeMargin && p.x() < R.right() - edgeMargin;
    const bool inY = p.y() > R.top() + edgeMargin && p.y() < R.bottom() - edgeMargin;
    if (std::abs(p.y() - R.top()) < edgeBand && inX) return Handle::top;
    if (std::abs(p.y() - R.bottom()) < edgeBand && inX) return Handle::bottom;
    if (std::abs(p.x() - R.left()) < edgeBand && inY) return Handle::leading;
    if (std::abs(p.x() - R.right()) < edgeBand && inY) return Handle::trailing;
    if (inX && inY) return Handle::move;
    return std::nullopt;
}

std::optional<double> effectivePixelAspect(std::optional<double> locked, const QRectF& crop, QSizeF image) {
    if (locked) return locked;
    if (crop.height() > 0 && image.height() > 0)
        return (image.width() / image.height()) * (crop.width() / crop.height());
    return std::nullopt;
}

QRectF applyDrag(const QRectF& s, Handle handle, double dxN, double dyN, std::optional<double> lock, QSizeF image) {
    double x = s.x(), y = s.y(), w = s.width(), h = s.height();
    switch (handle) {
    case Handle::move:
        return QRectF(std::max(std::min(s.x() + dxN, 1 - w), 0.0), std::max(std::min(s.y() + dyN, 1 - h), 0.0), w, h);
    case Handle::topLeft:
        x = s.left() + dxN;
        y = s.top() + dyN;
        w = s.right() - x;
        h = s.bottom() - y;
        break;
    case Handle::topRight:
        y = s.top() + dyN;
        w = s.width() + dxN;
        h = s.bottom() - y;
        break;
    case Handle::bottomLeft:
        x = s.left() + dxN;
        w = s.right() - x;
        h = s.height() + dyN;
        break;
    case Handle::bottomRight:
        w = s.width() + dxN;
        h = s.height() + dyN;
        break;
    case Handle::top:
        y = s.top() + dyN;
        h = s.bottom() - y;
        break;
    case Handle::bottom: h = s.height() + dyN; break;
    case Handle::leading:
        x = s.left() + dxN;
        w = s.right() - x;
        break;
    case Handle::trailing: w = s.width() + dxN; break;
    }
    QRectF r = turnedOver(QRectF(x, y, w, h));
    r.setWidth(std::max(r.width(), minSide));
    r.setHeight(std::max(r.height(), minSide));
    if (!lock || !(image.height() > 0)) return r;
    const double A = *lock / (image.width() / image.height());
    switch (handle) {
    case Handle::leading:
    case Handle::trailing: {
        const double cy = r.center().y();
        const double height = r.width() / A;
        return QRectF(r.x(), cy - height / 2, r.width(), height);
    }
    case Handle::top:
    case Handle::bottom: {
        const double cx = r.center().x();
        const double width = A * r.height();
        return QRectF(cx - width / 2, r.y(), width, r.height());
    }
    default:
        // The larger side wins.
        if (r.width() < A * r.height())
            r.setWidth(A * r.height());
        else
            r.setHeight(r.width() / A);
        return r;
    }
}

QRectF clampNormalized(const QRectF& rect, std::optional<double> lock, QSizeF image) {
    const QRectF r = turnedOver(rect);
    if (!lock || !(image.width() > 0) || !(image.height() > 0)) return DevelopSettings::clampCropRect(r);
    const double m = *lock / std::max(image.width() / image.height(), 0.0001);
    const double cx = std::clamp(r.center().x(), 0.0, 1.0);
    const double cy = std::clamp(r.center().y(), 0.0, 1.0);
    double W = std::max(r.width(), minSide), H = std::max(r.height(), minSide);
    if (m < W / H)
        H = W / m;
    else
        W = m * H;
    const double maxW = std::max(2 * std::min(cx, 1 - cx), minSide);
    const double maxH = std::max(2 * std::min(cy, 1 - cy), minSide);
    if (W > maxW) {
        W = maxW;
        H = maxW / m;
    }
    if (H > maxH) {
        H = maxH;
        W = m * maxH;
    }
    if (W > 1) {
        W = 1;
        H = 1 / m;
    }
    if (H > 1) {
        H = 1;
        W = m;
    }
    if (W > 1) W = 1;
    W = std::max(W, minSide);
    H = std::max(H, minSide);
    return QRectF(std::max(std::min(cx - W / 2, 1 - W), 0.0), std::max(std::min(cy - H / 2, 1 - H), 0.0), W, H);
}

}  // namespace CropGeometry
