#include "analysis/SmartCropService.h"

#include "model/AppLogger.h"
#include "platform/Vision.h"

#include <algorithm>
#include <cmath>

namespace SmartCropService {

namespace {

// Vision's rectangles have their origin at the bottom left.
QRectF topLeft(const QRectF& r) { return QRectF(r.x(), 1.0 - r.y() - r.height(), r.width(), r.height()); }

}  // namespace

Detectors Detectors::vision() {
    Detectors d;
    d.attentionArea = [](const QImage& image) -> std::optional<QRectF> {
        const std::optional<Vision::Saliency> s = Vision::attentionSaliency(image);
        if (!s) {
            AppLogger::log(LogCategory::error, QStringLiteral("Attention detection error: saliency unavailable"));
            return std::nullopt;
        }
        if (s->salientObjects.isEmpty()) return std::nullopt;
        QRectF area;
        for (const QRectF& r : s->salientObjects) area = area.isNull() ? topLeft(r) : area.united(topLeft(r));
        return area;
    };
    d.faces = [](const QImage& image) {
        QList<QRectF> out;
        if (const std::optional<QList<Vision::Face>> faces = Vision::detectFaceRectangles(image))
            for (const Vision::Face& f : *faces)
                if (f.confidence > 0.5) out.append(topLeft(f.boundingBox));
        return out;
    };
    return d;
}

QPointF nearestThirdPoint(QPointF p) {
    const QPointF points[] = {{1.0 / 3, 1.0 / 3}, {2.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3}, {2.0 / 3, 2.0 / 3}};
    QPointF best = points[0];
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QPointF& q : points) {
        const double d = (q.x() - p.x()) * (q.x() - p.x()) + (q.y() - p.y()) * (q.y() - p.y());
        if (d < bestDistance) {
            bestDistance = d;
            best = q;
        }
    }
    return best;
}

QRectF suggestCropFor(QSizeF pixelSize, std::optional<double> aspectRatio, const std::optional<QRectF>& A,
                      const QList<QRectF>& faces) {
    QRectF S;
    if (!faces.isEmpty()) {
        QRectF F = faces.first();
        for (const QRectF& f : faces) F = F.united(f);
        const QRectF fromFaces(std::max(F.left() - 0.3 * F.width(), 0.0), std::max(F.top() - F.height(), 0.0),
                               std::min(1.6 * F.width(), 1.0), std::min(2.5 * F.height(), 1.0));
        if (A)
            S = QRectF(0.7 * fromFaces.x() + 0.3 * A->x(), 0.7 * fromFaces.y() + 0.3 * A->y(),
                       0.7 * fromFaces.width() + 0.3 * A->width(), 0.7 * fromFaces.height() + 0.3 * A->height());
        else
            S = fromFaces;
    } else if (A) {
        S = QRectF(std::max(A->left() - 0.1, 0.0), std::max(A->top() - 0.1, 0.0), std::min(A->width() + 0.2, 1.0),
                   std::min(A->height() + 0.2, 1.0));
    } else {
        S = QRectF(0.1, 0.1, 0.8, 0.8);
    }
    const QPointF c = S.center();
    const QPointF T = nearestThirdPoint(c);
    double w, h;
    if (!aspectRatio || *aspectRatio <= 0 || pixelSize.width() <= 0 || pixelSize.height() <= 0) {
        w = std::clamp(1.3 * S.width(), 0.5, 1.0);
        h = std::clamp(1.3 * S.height(), 0.5, 1.0);
    } else {
        const double t = *aspectRatio / (pixelSize.width() / pixelSize.height());
        double w0 = std::max(1.2 * S.width(), 0.5), h0 = w0 / t;
        if (h0 < 1.2 * S.height()) {
            h0 = std::max(1.2 * S.height(), 0.5);
            w0 = t * h0;
        }
        const double w1 = std::min(w0, 1.0), q = w1 / t;
        w = q > 1 ? t : w1;
        h = std::max(q, h0) > 1 ? 1 : h0;
        if (t * h > 1) {
            w = 1;
            h = 1 / t;
        }
    }
    double x = c.x() - w / 2 + 0.3 * (T.x() - c.x());
    double y = c.y() - h / 2 + 0.3 * (T.y() - c.y());
    x = std::max(std::min(x, 1 - w), 0.0);
    y = std::max(std::min(y, 1 - h), 0.0);
    AppLogger::log(LogCategory::analysis, QStringLiteral("SmartCrop: subject=") +
                                              QString::asprintf("%.2f,%.2f", c.x(), c.y()) + QStringLiteral(" crop=") +
                                              QString::asprintf("%.2f,%.2f %.2fx%.2f", x, y, w, h) +
                                              QStringLiteral(" faces=%1").arg(faces.size()));
    return QRectF(x, y, w, h);
}

QRectF suggestCrop(const QImage& image, std::optional<double> aspectRatio, const Detectors& detectors) {
    const std::optional<QRectF> attention = detectors.attentionArea ? detectors.attentionArea(image) : std::nullopt;
    const QList<QRectF> faces = detectors.faces ? detectors.faces(image) : QList<QRectF>();
    return suggestCropFor(QSizeF(image.size()), aspectRatio, attention, faces);
}

QImage attentionHeatmap(const QImage& image) {
    if (image.isNull()) return {};
    const std::optional<Vision::Saliency> s = Vision::attentionSaliency(image);
    if (!s) {
        AppLogger::log(LogCategory::error, QStringLiteral("Attention heatmap error: saliency unavailable"));
        return {};
    }
    if (s->width < 1 || s->height < 1) return {};
    QImage heat(s->width, s->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < s->height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(heat.scanLine(y));
        for (int x = 0; x < s->width; ++x) {
            const double v = std::clamp(double(s->heat[size_t(y) * size_t(s->width) + size_t(x)]), 0.0, 1.0);
            // Blue with alpha 0 at no attention to red with alpha 0.6 at full attention.
            const double a = 0.6 * v;
            row[x] = qPremultiply(qRgba(int(255 * v), 0, int(255 * (1 - v)), int(std::lround(255 * a))));
        }
    }
    return heat.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace SmartCropService
