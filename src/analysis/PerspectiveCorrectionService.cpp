#include "analysis/PerspectiveCorrectionService.h"

#include "platform/Vision.h"

#include <cmath>

namespace PerspectiveCorrectionService {

bool detectFaces(const QImage& image) {
    const std::optional<QList<Vision::Face>> faces = Vision::detectFaceRectangles(image);
    if (!faces) return false;
    for (const Vision::Face& f : *faces)
        if (f.boundingBox.width() > 0.05 && f.confidence > 0.5) return true;
    return false;
}

std::optional<double> levellingTurn(std::optional<double> horizonRadians) {
    if (!horizonRadians || std::abs(*horizonRadians) <= 0.003) return std::nullopt;
    const double d = *horizonRadians * 180.0 / M_PI;
    if (std::abs(d) >= 15) return std::nullopt;
    return d;
}

std::optional<double> levellingTurn(const QImage& image) { return levellingTurn(Vision::detectHorizon(image)); }

}  // namespace PerspectiveCorrectionService
