#pragma once

#include <QImage>

#include <optional>

// Straightening for the adjustment tools: whether a picture shows a face, and the turn that
// levels its horizon. Thread-safe.
namespace PerspectiveCorrectionService {

// A face wider than 5 % of the picture with a confidence above 0.5.
bool detectFaces(const QImage& image);

// For the straighten slider of the crop tools: the clockwise turn in degrees that levels the
// picture's horizon, or nothing when it leans by 0.003 rad or less, by 15 degrees or more, or no
// horizon is found (radians in the second form; nothing: no horizon found).
std::optional<double> levellingTurn(const QImage& image);
std::optional<double> levellingTurn(std::optional<double> horizonRadians);

}  // namespace PerspectiveCorrectionService
