#pragma once

#include <QImage>

#include <optional>

// Image analysis on the CPU (OpenCV), in place of the other platform's vision requests.
namespace Vision {

// The tilt of the image's horizon in radians, counterclockwise positive as the picture is seen
// (a horizon whose right end stands higher gives a positive angle; turning the picture clockwise
// by that angle levels it). Found from long, nearly horizontal straight edges (within 30°);
// nothing when the picture has none. Any thread.
std::optional<double> horizonAngle(const QImage& image);

}  // namespace Vision
