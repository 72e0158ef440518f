#include "analysis/PerspectiveCorrectionService.h"

#include "analysis/CvConvert.h"
#include "platform/Vision.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace PerspectiveCorrectionService {

namespace {

QImage centredCrop(const QImage& image, double w, double h) {
    const int cw = std::max(1, int(std::lround(w))), ch = std::max(1, int(std::lround(h)));
    const int x = (image.width() - cw) / 2, y = (image.height() - ch) / 2;
    return image.copy(x, y, cw, ch);
}

}  // namespace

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

Straightened correctForHorizon(const QImage& image, std::optional<double> horizonRadians) {
    // The horizon leans counter-clockwise by d: turning the picture clockwise by d levels it.
    if (const std::optional<double> d = levellingTurn(horizonRadians)) return {rotateAndCrop(image, -*d), true, std::abs(*d)};
    return {image, false, 0};
}

Straightened correctWithVision(const QImage& image) { return correctForHorizon(image, Vision::detectHorizon(image)); }

QSizeF rotatedCropSize(double W, double H, double angleDegrees) {
    const double theta = angleDegrees * M_PI / 180.0;
    const double c = std::abs(std::cos(theta)), s = std::abs(std::sin(theta));
    const double w = c * W - s * H, h = c * H - s * W;
    if (w > 0 && h > 0) {
        const double aspect = W / H;
        if (aspect < w / h) return {aspect * h, h};
        return {w, w / aspect};
    }
    const double t = std::min(W, H) * std::abs(std::tan(theta)) * 0.5;
    return {W - 2 * t, H - 2 * t};
}

QImage rotateAndCrop(const QImage& image, double angleDegrees) {
    if (image.isNull()) return image;
    const double W = image.width(), H = image.height();
    const QSizeF keep = rotatedCropSize(W, H, angleDegrees);
    if (keep.width() < 1 || keep.height() < 1) return image;
    // Rotating about the centre into a frame of exactly the kept size also crops it.
    const cv::Mat src = CvConvert::toRgb(image);
    const int ow = std::max(1, int(std::lround(keep.width()))), oh = std::max(1, int(std::lround(keep.height())));
    // Counter-clockwise on screen is a positive angle for OpenCV's y-down rotation matrix.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(W / 2), float(H / 2)), angleDegrees, 1.0);
    m.at<double>(0, 2) += ow / 2.0 - W / 2;
    m.at<double>(1, 2) += oh / 2.0 - H / 2;
    cv::Mat dst;
    cv::warpAffine(src, dst, m, cv::Size(ow, oh), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return CvConvert::fromRgb(dst);
}

QImage cropToOriginalAspect(const QImage& image, double originalWidth, double originalHeight) {
    if (image.isNull() || image.width() < 1 || image.height() < 1 || originalWidth <= 0 || originalHeight <= 0)
        return image;
    const double r = originalWidth / originalHeight, e = double(image.width()) / image.height();
    if (r < e) return centredCrop(image, r * image.height(), image.height());
    return centredCrop(image, image.width(), image.width() / r);
}

std::optional<UprightPoints> uprightPoints(double W, double H, const QLineF& line1, const QLineF& line2) {
    if (!(W > 10 && H > 10)) return std::nullopt;
    // A line drawn downwards is the same guide as one drawn upwards: both are taken bottom to top.
    auto upwards = [](const QLineF& l) { return l.y2() < l.y1() ? QLineF(l.p2(), l.p1()) : l; };
    const QLineF l1 = upwards(line1), l2 = upwards(line2);
    const double lean1 = std::atan2(l1.dx(), l1.dy()) * 180.0 / M_PI;
    const double lean2 = std::atan2(l2.dx(), l2.dy()) * 180.0 / M_PI;
    if (std::abs(lean1) < 0.3 && std::abs(lean2) < 0.3) return std::nullopt;
    // Lines shorter than a tenth of the height, or running far from vertical, guide nothing.
    if (l1.dy() < H * 0.1 || l2.dy() < H * 0.1 || std::abs(lean1) > 45 || std::abs(lean2) > 45) return std::nullopt;
    UprightPoints p;
    p.from = {l1.p1(), l1.p2(), l2.p1(), l2.p2()};
    p.to = {l1.p1(), QPointF(l1.x1(), l1.y2()), l2.p1(), QPointF(l2.x1(), l2.y2())};
    return p;
}

QImage guidedUpright(const QImage& image, const QLineF& line1, const QLineF& line2) {
    if (image.isNull()) return image;
    const double W = image.width(), H = image.height();
    const std::optional<UprightPoints> pts = uprightPoints(W, H, line1, line2);
    if (!pts) return image;
    // To y-down pixels for OpenCV.
    cv::Point2f src[4], dst[4];
    for (int i = 0; i < 4; ++i) {
        src[i] = {float(pts->from[size_t(i)].x()), float(H - pts->from[size_t(i)].y())};
        dst[i] = {float(pts->to[size_t(i)].x()), float(H - pts->to[size_t(i)].y())};
    }
    cv::Mat m;
    try {
        m = cv::getPerspectiveTransform(src, dst);
    } catch (const cv::Exception&) {
        return image;
    }
    if (m.empty() || !cv::checkRange(m)) return image;
    // Where the picture's corners land; the output covers them.
    const std::vector<cv::Point2f> corners{{0, 0}, {float(W), 0}, {float(W), float(H)}, {0, float(H)}};
    std::vector<cv::Point2f> moved;
    cv::perspectiveTransform(corners, moved, m);
    double area = 0;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f& a = moved[i];
        const cv::Point2f& b = moved[(i + 1) % 4];
        area += double(a.x) * b.y - double(b.x) * a.y;
    }
    // The same turning sense and a size within reason, or the lines were not a sound guide.
    if (area <= 0) return image;
    float minX = moved[0].x, maxX = moved[0].x, minY = moved[0].y, maxY = moved[0].y;
    for (const cv::Point2f& q : moved) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    const double ow = maxX - minX, oh = maxY - minY;
    if (ow > 3 * W || oh > 3 * H || ow < W / 3 || oh < H / 3) return image;
    cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -minX, 0, 1, -minY, 0, 0, 1);
    cv::Mat out;
    cv::warpPerspective(CvConvert::toRgb(image), out, shift * m,
                        cv::Size(std::max(1, int(std::lround(ow))), std::max(1, int(std::lround(oh)))), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT);
    // Keep the part the warped picture fills, with the original aspect ratio.
    const double keepW = std::min({double(moved[1].x), double(moved[2].x)}) - std::max({double(moved[0].x), double(moved[3].x)});
    const double keepH = std::min({double(moved[2].y), double(moved[3].y)}) - std::max({double(moved[0].y), double(moved[1].y)});
    QImage warped = CvConvert::fromRgb(out);
    if (keepW > 1 && keepH > 1) {
        const double x0 = std::max({double(moved[0].x), double(moved[3].x)}) - minX;
        const double y0 = std::max({double(moved[0].y), double(moved[1].y)}) - minY;
        warped = warped.copy(int(std::ceil(x0)), int(std::ceil(y0)), int(keepW), int(keepH));
    }
    return cropToOriginalAspect(warped, W, H);
}

}  // namespace PerspectiveCorrectionService
