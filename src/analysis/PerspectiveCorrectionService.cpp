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

Straightened correctForHorizon(const QImage& image, std::optional<double> horizonRadians) {
    if (horizonRadians && std::abs(*horizonRadians) > 0.003) {
        const double d = *horizonRadians * 180.0 / M_PI;
        if (std::abs(d) < 15) return {rotateAndCrop(image, -d), true, std::abs(d)};
    }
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

std::optional<UprightCorners> uprightCorners(double W, double H, const QLineF& line1, const QLineF& line2) {
    if (!(W > 10 && H > 10)) return std::nullopt;
    // A line drawn downwards is the same guide as one drawn upwards: both are taken bottom to top.
    auto upwards = [](const QLineF& l) { return l.y2() < l.y1() ? QLineF(l.p2(), l.p1()) : l; };
    const QLineF l1 = upwards(line1), l2 = upwards(line2);
    const double dx1 = l1.x2() - l1.x1(), dy1 = l1.y2() - l1.y1();
    const double dx2 = l2.x2() - l2.x1(), dy2 = l2.y2() - l2.y1();
    const double lean1 = std::atan2(dx1, dy1) * 180.0 / M_PI, lean2 = std::atan2(dx2, dy2) * 180.0 / M_PI;
    if (std::abs(lean1) < 0.3 && std::abs(lean2) < 0.3) return std::nullopt;
    const double cross = dx1 * dy2 - dy1 * dx2;
    double o = 0;
    if (std::abs(cross) > 0.001) {
        const double t = ((l2.x1() - l1.x1()) * dy2 - (l2.y1() - l1.y1()) * dx2) / cross;
        const double ix = l1.x1() + dx1 * t;
        o = 0.1 * (ix - W / 2);
    }
    const double s = 0.25 * ((l1.x1() - l1.x2()) + (l2.x1() - l2.x2()));
    return UprightCorners{{s + o, H}, {W - s + o, H}, {-o, 0}, {W + o, 0}};
}

QImage guidedUpright(const QImage& image, const QLineF& line1, const QLineF& line2) {
    if (image.isNull()) return image;
    const double W = image.width(), H = image.height();
    const std::optional<UprightCorners> c = uprightCorners(W, H, line1, line2);
    if (!c) return image;
    // Corner targets in y-down pixels; the output covers their bounding box.
    const cv::Point2f dst[4] = {{float(c->topLeft.x()), float(H - c->topLeft.y())},
                                {float(c->topRight.x()), float(H - c->topRight.y())},
                                {float(c->bottomLeft.x()), float(H - c->bottomLeft.y())},
                                {float(c->bottomRight.x()), float(H - c->bottomRight.y())}};
    float minX = dst[0].x, maxX = dst[0].x, minY = dst[0].y, maxY = dst[0].y;
    for (const cv::Point2f& p : dst) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    cv::Point2f shifted[4];
    for (int i = 0; i < 4; ++i) shifted[i] = {dst[i].x - minX, dst[i].y - minY};
    const cv::Point2f src[4] = {{0, 0}, {float(W), 0}, {0, float(H)}, {float(W), float(H)}};
    const cv::Mat m = cv::getPerspectiveTransform(src, shifted);
    const int ow = std::max(1, int(std::lround(maxX - minX))), oh = std::max(1, int(std::lround(maxY - minY)));
    if (ow > 8 * W || oh > 8 * H) return image;
    cv::Mat out;
    cv::warpPerspective(CvConvert::toRgb(image), out, m, cv::Size(ow, oh), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return cropToOriginalAspect(CvConvert::fromRgb(out), W, H);
}

}  // namespace PerspectiveCorrectionService
