#include "thumbnails/MetalImageProcessor.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>

#include <numeric>

Q_LOGGING_CATEGORY(lcMetalGpu, "MetalGPU")

namespace MetalImageProcessor {

std::optional<Histogram> histogram(const QImage& image) {
    if (image.isNull()) {
        qCCritical(lcMetalGpu, "Failed to create texture for histogram");
        return std::nullopt;
    }
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (bgra.isNull()) {
        qCCritical(lcMetalGpu, "Failed to create texture for histogram");
        return std::nullopt;
    }
    Histogram h;
    for (int y = 0; y < bgra.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(bgra.constScanLine(y));
        for (int x = 0; x < bgra.width(); ++x) {
            const QRgb p = row[x];
            ++h.r[qRed(p)];
            ++h.g[qGreen(p)];
            ++h.b[qBlue(p)];
        }
    }
    for (int i = 0; i < 256; ++i)
        h.l[i] = int(0.299 * double(h.r[i]) + 0.587 * double(h.g[i]) + 0.114 * double(h.b[i]));
    return h;
}

namespace {
struct RowRecord {
    float centreSum = 0, centreSq = 0;
    qint64 centreCount = 0;
    float outerSum = 0, outerSq = 0;
    qint64 outerCount = 0;
};

double score(double sum, double sq, qint64 count) {
    const double mean = sum / double(count);
    return std::max(0.0, (sq / double(count) - mean * mean) / 255.0 / 255.0 * 10000.0);
}
}  // namespace

double laplacianSharpness(const uint8_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0 || qint64(width) * height < 5) return 0;
    const int rows = (height - 2) / 2;
    if (rows <= 0) return 0;
    std::vector<float> f(size_t(width) * size_t(height));
    for (size_t i = 0; i < f.size(); ++i) f[i] = float(pixels[i]);
    const int cx0 = width / 4, cx1 = 3 * width / 4, cy0 = height / 4, cy1 = 3 * height / 4;
    std::vector<RowRecord> records(size_t(rows), RowRecord{});
    auto doRow = [&](int k) {
        const int y = 2 * k + 1;
        RowRecord& r = records[size_t(k)];
        const float* up = f.data() + size_t(y - 1) * width;
        const float* mid = f.data() + size_t(y) * width;
        const float* down = f.data() + size_t(y + 1) * width;
        const bool centreRow = y >= cy0 && y < cy1;
        for (int x = 1; x < width - 1; x += 2) {
            const float lap = mid[x - 1] - 4.0f * mid[x] + mid[x + 1] + up[x] + down[x];
            if (centreRow && x >= cx0 && x < cx1) {
                r.centreSum += lap;
                r.centreSq += lap * lap;
                ++r.centreCount;
            } else {
                r.outerSum += lap;
                r.outerSq += lap * lap;
                ++r.outerCount;
            }
        }
    };
    if (qint64(rows) * width < 2'000'000) {
        for (int k = 0; k < rows; ++k) doRow(k);
    } else {
        std::vector<int> idx(static_cast<size_t>(rows));
        std::iota(idx.begin(), idx.end(), 0);
        QtConcurrent::blockingMap(idx, doRow);
    }
    RowRecord t;
    for (const RowRecord& r : records) {
        t.centreSum += r.centreSum;
        t.centreSq += r.centreSq;
        t.centreCount += r.centreCount;
        t.outerSum += r.outerSum;
        t.outerSq += r.outerSq;
        t.outerCount += r.outerCount;
    }
    if (t.centreCount == 0) return 0;
    const double centre = score(t.centreSum, t.centreSq, t.centreCount);
    if (t.outerCount == 0) return centre;
    return 0.7 * centre + 0.3 * score(t.outerSum, t.outerSq, t.outerCount);
}

}  // namespace MetalImageProcessor
