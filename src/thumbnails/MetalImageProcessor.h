#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Image measurements: a 256-bin RGB histogram with a derived luminance curve, and a
// Laplacian-variance sharpness score, both counted on the CPU.
namespace MetalImageProcessor {

struct Histogram {
    std::array<int, 256> r{}, g{}, b{}, l{};
};

// Counts of red, green and blue values per bin (0..255) over all pixels, as drawn into a
// premultiplied BGRA bitmap; l[i] = trunc(0.299 r[i] + 0.587 g[i] + 0.114 b[i]). Nothing for a null
// image.
std::optional<Histogram> histogram(const QImage& image);

// Variance of the 4-neighbour Laplacian on every second row and column (0..1 intensity scale,
// x 10000), centre quarter weighted 0.7 and the rest 0.3. `pixels` holds width x height grey values.
double laplacianSharpness(const uint8_t* pixels, int width, int height);
inline double laplacianSharpness(const std::vector<uint8_t>& pixels, int width, int height) {
    if (qint64(pixels.size()) < qint64(width) * height) return 0;
    return laplacianSharpness(pixels.data(), width, height);
}

}  // namespace MetalImageProcessor
