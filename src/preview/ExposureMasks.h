#pragma once

#include <QColor>
#include <QImage>

// The preview's analysis overlays, computed on the CPU from the displayed image. Each returns a
// premultiplied ARGB image of the input's size: transparent where nothing is marked.
namespace ExposureMasks {

// Rec. 601 luma (0..255) at and above which zebra stripes mark a pixel (about 95 %).
inline constexpr int zebraThreshold = 242;
// Stripe width and period in image pixels of the mask (45-degree stripes).
inline constexpr int zebraStripeWidth = 4;
inline constexpr int zebraStripePeriod = 8;
// A channel at or above this counts as clipped highlight; all channels at or below as crushed
// shadow.
inline constexpr int highlightClipLevel = 250;
inline constexpr int shadowClipLevel = 5;
// Sobel gradient magnitude of luma at and above which focus peaking marks an edge.
inline constexpr int focusPeakingThreshold = 140;
// The analysis works on at most this long side; larger images are scaled down first.
inline constexpr int analysisLongSide = 1600;

inline const QColor zebraColor{255, 255, 255, 200};
inline const QColor highlightClipColor{255, 0, 0, 220};
inline const QColor shadowClipColor{0, 90, 255, 220};
inline const QColor focusPeakingColor{0, 255, 80, 255};

int luma(QRgb rgb);

QImage zebra(const QImage& image);
QImage clipping(const QImage& image);
QImage focusPeaking(const QImage& image);

// The image scaled to the analysis size (the image itself when small enough), in RGB32.
QImage analysisImage(const QImage& image);

}  // namespace ExposureMasks
