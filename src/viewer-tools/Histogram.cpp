#include "viewer-tools/Histogram.h"

#include "preview-pipeline/PreviewImageCache.h"

#include <algorithm>
#include <cmath>

namespace Histogram {

Counts count(const uchar* rgba, qsizetype pixelCount) {
    Counts c;
    for (qsizetype i = 0; i < pixelCount; ++i) {
        const uchar* px = rgba + i * 4;
        const int r = px[0], g = px[1], b = px[2];
        ++c.red[r];
        ++c.green[g];
        ++c.blue[b];
        ++c.luminance[(299 * r + 587 * g + 114 * b) / 1000];
    }
    return c;
}

std::vector<double> normalize(const std::vector<int>& counts) {
    const size_t n = counts.size();
    if (n == 0) return {};
    std::vector<int> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    const size_t k = std::min(n - 1, size_t(double(n - 1) * 0.99));
    const double ref = std::max(1, sorted[k]);
    const double denominator = std::log1p(ref);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = std::log1p(std::min(double(counts[i]), ref)) / denominator;
    return out;
}

QSize countingSize(QSize s) {
    if (s.isEmpty()) return {};
    const double f = std::min({double(maxSide) / s.width(), double(maxSide) / s.height(), 1.0});
    return QSize(std::max(1, int(f * s.width())), std::max(1, int(f * s.height())));
}

std::optional<HistogramData> fromImage(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QSize size = countingSize(image.size());
    QImage small = size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    small = small.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (small.isNull()) return std::nullopt;
    Counts c;
    for (int y = 0; y < small.height(); ++y) {
        const Counts row = count(small.constScanLine(y), small.width());
        for (int i = 0; i < 256; ++i) {
            c.red[i] += row.red[i];
            c.green[i] += row.green[i];
            c.blue[i] += row.blue[i];
            c.luminance[i] += row.luminance[i];
        }
    }
    const auto vec = [](const std::array<int, 256>& a) { return std::vector<int>(a.begin(), a.end()); };
    return HistogramData{normalize(vec(c.red)), normalize(vec(c.green)), normalize(vec(c.blue)),
                         normalize(vec(c.luminance))};
}

std::optional<HistogramData> fromFile(const QString& path) {
    const QImage image = PreviewImageCache::loadOptimized(path, maxSide);
    if (image.isNull()) return std::nullopt;
    return fromImage(image);
}

QPainterPath curve(const std::vector<double>& values, const QRectF& rect) {
    QPainterPath path;
    if (values.size() != 256) return path;
    const double w = rect.width(), h = rect.height();
    path.moveTo(rect.left(), rect.top() + h);
    for (int i = 0; i < 256; ++i) path.lineTo(rect.left() + i * (w / 255.0), rect.top() + h - values[size_t(i)] * h);
    path.lineTo(rect.left() + w, rect.top() + h);
    path.closeSubpath();
    return path;
}

}  // namespace Histogram
