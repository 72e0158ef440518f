#include "batch/BatchWatermark.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>

namespace BatchWatermark {

using BatchProcessService::WatermarkPosition;

namespace {

constexpr double tileAngle = 30.0;  // degrees, clockwise on screen

// Anchors in y-down pixels from rows and columns counted in y-up picture coordinates.
QList<QPointF> tiles(QSizeF image, double stepX, double stepY, bool inclusive) {
    QList<QPointF> out;
    if (!(stepX > 0) || !(stepY > 0) || !std::isfinite(stepX) || !std::isfinite(stepY)) return out;
    const double W = image.width(), H = image.height();
    for (int row = 0;; ++row) {
        const double y = -H + row * stepY;
        if (inclusive ? y > 2 * H : y >= 2 * H) break;
        for (int col = 0;; ++col) {
            const double x = -W + col * stepX;
            if (inclusive ? x > 2 * W : x >= 2 * W) break;
            out.append(QPointF(x, H - y));
        }
    }
    return out;
}

}  // namespace

QPointF placement(WatermarkPosition position, QSizeF image, QSizeF box, double margin) {
    const double W = image.width(), H = image.height(), w = box.width(), h = box.height();
    switch (position) {
    case WatermarkPosition::topLeft: return {margin, margin};
    case WatermarkPosition::topRight: return {W - w - margin, margin};
    case WatermarkPosition::bottomLeft: return {margin, H - h - margin};
    case WatermarkPosition::bottomRight: return {W - w - margin, H - h - margin};
    case WatermarkPosition::center:
    case WatermarkPosition::diagonalFill: break;
    }
    return {(W - w) / 2, (H - h) / 2};
}

QList<QPointF> textTileAnchors(QSizeF image, QSizeF text) {
    return tiles(image, 1.8 * text.width(), 3.5 * text.height(), true);
}

QList<QPointF> logoTileAnchors(QSizeF image, QSizeF logo) {
    return tiles(image, 2 * logo.width(), 2.5 * logo.height(), false);
}

QSizeF logoSize(QSizeF image, QSize logoPixels, double scale) {
    if (logoPixels.isEmpty()) return {};
    const double box = scale * std::max(image.width(), image.height());
    const double s = std::min(box / logoPixels.width(), box / logoPixels.height());
    if (!(s > 0)) return {};
    return {logoPixels.width() * s, logoPixels.height() * s};
}

QFont font(double pixels, const QPaintDevice* device) {
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setWeight(QFont::Medium);
    const int dpi = device ? device->logicalDpiY() : 72;
    f.setPointSizeF(std::max(0.01, pixels * 72.0 / (dpi > 0 ? dpi : 72)));
    return f;
}

namespace {

void drawText(QPainter& p, const QSizeF image, const BatchProcessService::Options& o) {
    const double F = BatchProcessService::watermarkFontSize(int(std::max(image.width(), image.height())),
                                                            o.watermarkFontSize);
    const QFont f = font(F, p.device());
    const QFontMetricsF metrics(f, p.device());
    const QSizeF box(metrics.horizontalAdvance(o.watermarkText), metrics.height());
    // The text as outlines once; every copy below fills the same path.
    QPainterPath path;
    path.addText(0, metrics.ascent(), f, o.watermarkText);
    const double opacity = std::clamp(o.watermarkOpacity, 0.0, 1.0);
    const QColor white(255, 255, 255, qRound(255 * opacity));
    p.setPen(Qt::NoPen);

    if (o.watermarkPosition != WatermarkPosition::diagonalFill) {
        const QPointF at = placement(o.watermarkPosition, image, box, 0.8 * F);
        p.fillPath(path.translated(at + QPointF(1, 1)), QColor(0, 0, 0, qRound(255 * 0.5 * opacity)));
        p.fillPath(path.translated(at), white);
        return;
    }
    if (box.width() <= 0 || box.height() <= 0) return;
    const QRectF canvas(QPointF(0, 0), image);
    const QTransform base = p.transform();
    // The path's box ends at its anchor (lower-left corner) before turning.
    const QPainterPath anchored = path.translated(0, -box.height());
    const QRectF bounds = anchored.boundingRect();
    for (const QPointF& anchor : textTileAnchors(image, box)) {
        QTransform t;
        t.translate(anchor.x(), anchor.y());
        t.rotate(tileAngle);
        if (!t.mapRect(bounds).intersects(canvas)) continue;  // off the picture: nothing to draw
        p.setTransform(t * base);
        p.fillPath(anchored, white);
    }
    p.setTransform(base);
}

void drawLogo(QPainter& p, const QSizeF image, const BatchProcessService::Options& o, const QImage& logo) {
    const QSizeF size = logoSize(image, logo.size(), o.watermarkImageScale);
    if (size.width() <= 0 || size.height() <= 0) return;
    // Scaled once per picture; the copies below only move and turn it.
    const QImage scaled = logo.scaled(std::max(1, qRound(size.width())), std::max(1, qRound(size.height())),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.setOpacity(std::clamp(o.watermarkOpacity, 0.0, 1.0));
    if (o.watermarkPosition != WatermarkPosition::diagonalFill) {
        const double margin = 0.02 * std::max(image.width(), image.height());
        p.drawImage(QRectF(placement(o.watermarkPosition, image, size, margin), size), scaled);
        p.setOpacity(1);
        return;
    }
    const QRectF canvas(QPointF(0, 0), image);
    const QTransform base = p.transform();
    const QRectF target(0, -size.height(), size.width(), size.height());
    for (const QPointF& anchor : logoTileAnchors(image, size)) {
        QTransform t;
        t.translate(anchor.x(), anchor.y());
        t.rotate(tileAngle);
        if (!t.mapRect(target).intersects(canvas)) continue;
        p.setTransform(t * base);
        p.drawImage(target, scaled);
    }
    p.setTransform(base);
    p.setOpacity(1);
}

}  // namespace

void draw(QImage& canvas, const BatchProcessService::Options& options, const QImage& logo) {
    if (canvas.isNull()) return;
    QPainter p(&canvas);
    draw(p, QSizeF(canvas.width(), canvas.height()), options, logo);
}

void draw(QPainter& p, QSizeF image, const BatchProcessService::Options& options, const QImage& logo) {
    if (image.isEmpty()) return;
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (!options.watermarkText.isEmpty()) drawText(p, image, options);
    if (options.watermarkImageURL && !logo.isNull()) drawLogo(p, image, options, logo);
}

}  // namespace BatchWatermark
