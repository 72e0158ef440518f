#include "platform/Vision.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Vision {

std::optional<double> horizonAngle(const QImage& image) {
    if (image.isNull() || image.width() < 16 || image.height() < 16)
        return std::nullopt;
    // Edges are found on a copy of at most 800 pixels: horizons are large structures.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    cv::Mat src(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                size_t(grey.bytesPerLine()));
    cv::Mat small;
    const double scale = std::min(1.0, 800.0 / std::max(grey.width(), grey.height()));
    if (scale < 1.0)
        cv::resize(src, small, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        small = src.clone();
    cv::GaussianBlur(small, small, cv::Size(5, 5), 1.2);
    cv::Mat edges;
    cv::Canny(small, edges, 40, 120);

    std::vector<cv::Vec4i> lines;
    const int width = small.cols;
    cv::HoughLinesP(edges, lines, 1, CV_PI / 720, 60, width * 0.25, 8);

    struct Segment {
        double angle;
        double length;
    };
    std::vector<Segment> segments;
    double total = 0;
    const double limit = 30.0 * CV_PI / 180.0;
    for (const cv::Vec4i& l : lines) {
        double dx = l[2] - l[0];
        double dy = l[3] - l[1];
        if (dx < 0) {
            dx = -dx;
            dy = -dy;
        }
        // Image rows grow downwards: a right end that stands higher has a negative dy.
        const double angle = std::atan2(-dy, dx);
        if (std::abs(angle) > limit)
            continue;
        const double length = std::hypot(dx, dy);
        segments.push_back({angle, length});
        total += length;
    }
    if (segments.empty() || total < width * 0.3)
        return std::nullopt;
    // Length-weighted median: short stray edges do not move it.
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.angle < b.angle; });
    double acc = 0;
    for (const Segment& s : segments) {
        acc += s.length;
        if (acc >= total / 2)
            return s.angle;
    }
    return segments.back().angle;
}

}  // namespace Vision
