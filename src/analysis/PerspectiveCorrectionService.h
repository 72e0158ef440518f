#pragma once

#include <QImage>
#include <QLineF>
#include <QSizeF>

#include <array>
#include <optional>

// Straightening for the adjustment tools: whether a picture shows a face, levelling by the
// horizon (corners the turn uncovers cropped away) and the guided upright from two lines the user
// drew along verticals. Points and lines are in the image's pixels with the origin at the bottom
// left (y upwards). Every failure returns the input unchanged. Thread-safe.
namespace PerspectiveCorrectionService {

// A face wider than 5 % of the picture with a confidence above 0.5.
bool detectFaces(const QImage& image);

struct Straightened {
    QImage image;
    bool corrected = false;
    double angle = 0;  // degrees of the correction, absolute; 0 when nothing was corrected
};
// Levels a horizon tilted by more than 0.003 rad and less than 15 degrees.
Straightened correctWithVision(const QImage& image);
// The same decision for a measured tilt (radians; nothing: no horizon found).
Straightened correctForHorizon(const QImage& image, std::optional<double> horizonRadians);
// That decision alone, for the straighten slider of the crop tools: the clockwise turn in degrees
// that levels the picture's horizon, or nothing when correctWithVision would leave it as it is.
std::optional<double> levellingTurn(const QImage& image);
std::optional<double> levellingTurn(std::optional<double> horizonRadians);

// Turns the picture by `angleDegrees` counter-clockwise and keeps the largest centred rectangle of
// its own aspect ratio that the turn does not uncover.
QImage rotateAndCrop(const QImage& image, double angleDegrees);
// The size rotateAndCrop keeps of a W x H picture.
QSizeF rotatedCropSize(double width, double height, double angleDegrees);

// The largest centred part of the image with the aspect ratio originalWidth : originalHeight.
QImage cropToOriginalAspect(const QImage& image, double originalWidth, double originalHeight);

// Corrects converging (or leaning) verticals so that the two guide lines stand upright: each
// line keeps its lower end and its upper end is brought straight above it; the picture is then
// cropped back to its aspect ratio. Unchanged for a picture of 10 pixels or less on a side, when
// both lines already lean less than 0.3 degrees, or when the lines cannot define a sound
// correction (too short, crossing, or a warp that would turn the picture inside out).
QImage guidedUpright(const QImage& image, const QLineF& line1, const QLineF& line2);

// Where the guide lines' ends go (y-up pixels): the first two points are line 1's lower and upper
// ends, then line 2's; sources and targets in that order. Nothing when nothing is to be done.
struct UprightPoints {
    std::array<QPointF, 4> from;
    std::array<QPointF, 4> to;
};
std::optional<UprightPoints> uprightPoints(double width, double height, const QLineF& line1, const QLineF& line2);

}  // namespace PerspectiveCorrectionService
