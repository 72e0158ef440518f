#include "preview/ExposureMasks.h"

#include "platform/FittedSize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ExposureMasks {

namespace {

QImage transparentLike(const QImage& image) {
    QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    return mask;
}

QImage rgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
               ? image
               : image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int luma(QRgb rgb) { return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb)) / 1000; }

QImage analysisImage(const QImage& image) {
    if (image.isNull()) return image;
    const int longSide = std::max(image.width(), image.height());
    if (longSide <= analysisLongSide) return rgb32(image);
    return rgb32(image.scaled(fittedSize(image.size(), QSize(analysisLongSide, analysisLongSide)), Qt::IgnoreAspectRatio,
                              Qt::FastTransformation));
}

QImage zebra(const QImage& input) {
    if (input.isNull()) return {};
    const QImage image = rgb32(input);
    QImage mask = transparentLike(image);
    const QRgb mark = qPremultiply(zebraColor.rgba());
    for (int y = 0; y < image.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((x + y) % zebraStripePeriod >= zebraStripeWidth) continue;
            if (luma(src[x]) >= zebraThreshold) dst[x] = mark;
        }
    }
    return mask;
}

QImage clipping(const QImage& input) {
    if (input.isNull()) return {};
    const QImage image = rgb32(input);
    QImage mask = transparentLike(image);
    const QRgb high = qPremultiply(highlightClipColor.rgba());
    const QRgb low = qPremultiply(shadowClipColor.rgba());
    for (int y = 0; y < image.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int r = qRed(src[x]), g = qGreen(src[x]), b = qBlue(src[x]);
            if (r >= highlightClipLevel || g >= highlightClipLevel || b >= highlightClipLevel)
                dst[x] = high;
            else if (r <= shadowClipLevel && g <= shadowClipLevel && b <= shadowClipLevel)
                dst[x] = low;
        }
    }
    return mask;
}

QImage focusPeaking(const QImage& input) {
    if (input.isNull()) return {};
    const QImage image = rgb32(input);
    const int w = image.width(), h = image.height();
    QImage mask = transparentLike(image);
    if (w < 3 || h < 3) return mask;
    std::vector<int> l(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) l[size_t(y) * w + x] = luma(src[x]);
    }
    const QRgb mark = qPremultiply(focusPeakingColor.rgba());
    const int threshold2 = focusPeakingThreshold * focusPeakingThreshold;
    for (int y = 1; y < h - 1; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
        const int* up = &l[size_t(y - 1) * w];
        const int* mid = &l[size_t(y) * w];
        const int* down = &l[size_t(y + 1) * w];
        for (int x = 1; x < w - 1; ++x) {
            const int gx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
            const int gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
            if (gx * gx + gy * gy >= threshold2) dst[x] = mark;
        }
    }
    return mask;
}

}  // namespace ExposureMasks
