#pragma once

#include "adjustments/DevelopSettings.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// Applies a photo's develop record to an image: the preview's already decoded image
// (renderFast) or the photo's file at full resolution, written as a JPEG (renderToJPEG, used by
// the export). Both run one chain in a fixed order: white balance (automatic, then manual),
// exposure, automatic exposure, contrast, levels, automatic curve, manual curve, regional tones,
// straighten, crop. A step whose fields hold their defaults is skipped, so a default record leaves
// the picture as it is (a RAW export still gets the baseline boost).
//
// The colour steps are folded into one table per channel: white balance and exposure are gains
// in linear light; contrast, levels, curves and regional tones act on the sRGB-encoded values.
// Measurements (averages, histogram) are taken on a copy no larger than 384 pixels. Straighten
// and crop are one affine warp that only computes the kept pixels. Stateless and thread-safe.
namespace DevelopPipeline {

// The adjusted image; null when the base is null or the result would be empty.
QImage renderFast(const QImage& base, const DevelopSettings& settings);

// Decodes `url` at full resolution (RAW files through LibRaw), applies the chain and writes a JPEG
// at `dest` (quality 0...1) through a temporary file, so `dest` is either complete or untouched.
// The source's EXIF, IPTC and XMP are copied with orientation 1 and the new pixel size. False
// when nothing was written. Any thread.
bool renderToJPEG(const QString& url, const DevelopSettings& settings, const QString& dest, double quality);

// The upright source at full resolution. For the RAW kinds of isRaw the decoder already applied
// what it can of the exposure (`rawResidualEV` gets the part left for the chain) and of the manual
// white balance (`rawWhiteBalanceDone`). Null when the file cannot be decoded.
struct Source {
    QImage image;
    bool raw = false;
    double rawResidualEV = 0;
    bool rawWhiteBalanceDone = false;
};
Source loadSourceImage(const QString& url, const DevelopSettings& settings);

// The ten RAW kinds, by extension, whose exposure and white balance the decoder sets and whose
// exports get the baseline boost. Other RAW kinds are decoded plainly and developed like a JPEG.
bool isRaw(const QString& url);
// The saturation and contrast boost of RAW exports: off only when "rawBaselineBoost" holds false.
bool rawBaselineBoostEnabled();

}  // namespace DevelopPipeline

// The chain's formulas, as pure functions.
namespace DevelopMath {

struct Gains {
    double r = 1, g = 1, b = 1;
};

// Manual white balance gains of `temperature` and `tint` (-100...100).
Gains manualWhiteBalance(double temperature, double tint);
// Gains that make the averages (0...1 per channel) grey: red and blue follow green.
Gains greyGains(double r, double g, double b);
// The RAW decoder's neutral point: kelvin 5500 + 32 t within 2300...8700, tint 0.65 n within +-65.
std::pair<double, double> rawNeutral(double temperature, double tint);
// Camera multipliers (green 1) that neutralise a white of `kelvin` and `tint` for a camera whose
// XYZ-to-camera matrix is `camXYZ` (rows red, green, blue); nullopt when the matrix is unusable.
std::optional<Gains> rawMultipliers(double kelvin, double tint, const std::array<std::array<double, 3>, 3>& camXYZ);
// EV of the automatic exposure for an average luminance 0...1.
double autoExposureEV(double luminance);
// Black and white points (fractions) of a 256-bin luminance histogram; nullopt when the histogram
// is not 256 bins, is empty, or the points are less than 20 bins apart.
std::optional<std::pair<double, double>> blackWhitePoints(const std::vector<int>& histogram);
// The automatic curve for measured points, or the fallback curve.
std::vector<QPointF> autoCurve(const std::optional<std::pair<double, double>>& points);
std::vector<QPointF> levelsCurve(double black, double white, double gamma);
std::vector<QPointF> regionTonesCurve(double highlights, double lights, double darks, double shadows);

// A monotone cubic through the points (sorted by x); flat beyond the ends.
class ToneCurve {
public:
    explicit ToneCurve(std::vector<QPointF> points);
    double operator()(double x) const;

private:
    std::vector<QPointF> p_;
    std::vector<double> m_;
};

// Scale that makes a picture turned by `degrees` fill its own W x H frame.
double straightenFillScale(double width, double height, double degrees);
// The crop rectangle in pixels of a W x H image, inside the image; empty when nothing is left.
QRect cropPixels(QSize size, const QRectF& normalized);

}  // namespace DevelopMath
