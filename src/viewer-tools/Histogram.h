#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// The four-channel histogram of the preview: red, green, blue and luminance, 256 bins each, every
// channel log-normalised on its own. Counted on the CPU over at most 300 pixels on the longer side.
struct HistogramData {
    std::vector<double> red, green, blue, luminance;
    friend bool operator==(const HistogramData&, const HistogramData&) = default;
};

namespace Histogram {

inline constexpr int maxSide = 300;

struct Counts {
    std::array<int, 256> red{}, green{}, blue{}, luminance{};
};

// Counts every pixel of a premultiplied RGBA8888 buffer: one per channel, luminance at
// (299 R + 587 G + 114 B) / 1000 of the pixel itself. Alpha is never read.
Counts count(const uchar* rgba, qsizetype pixelCount);

// Each bin as ln(1 + min(count, ref)) / ln(1 + ref), ref being the count at 99 % of the sorted bins
// (the fourth largest of 256), at least 1; an empty array stays empty.
std::vector<double> normalize(const std::vector<int>& counts);

// The size an image is counted at: its own, or scaled down to 300 pixels on the longer side.
QSize countingSize(QSize imageSize);

// The histogram of an image, scaled to countingSize first; nothing for a null image.
std::optional<HistogramData> fromImage(const QImage& image);
// The histogram of an image file decoded at 300 pixels on the longer side; nothing when it cannot
// be decoded. Any thread.
std::optional<HistogramData> fromFile(const QString& path);

// The filled curve of one channel in `rect` (y downward); empty unless there are 256 values.
QPainterPath curve(const std::vector<double>& values, const QRectF& rect);

}  // namespace Histogram
