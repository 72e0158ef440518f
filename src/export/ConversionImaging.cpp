// Scaling, sharpening and levelling of conversion images (OpenCV on RGB888 pixels).
#include "export/RAWConversionService.h"

#include "platform/Vision.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

QImage toRgb888(const QImage& image) {
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

// A view of the pixels; valid while `image` lives.
cv::Mat view(const QImage& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

QImage fromMat(const cv::Mat& mat, const QColorSpace& colorSpace) {
    QImage out(mat.cols, mat.rows, QImage::Format_RGB888);
    if (out.isNull())
        return out;
    cv::Mat dst(out.height(), out.width(), CV_8UC3, out.bits(), size_t(out.bytesPerLine()));
    mat.copyTo(dst);
    out.setColorSpace(colorSpace);
    return out;
}

long roundHalfAway(double v) {
    return std::lround(v);
}

// Lanczos resize to an exact size; a reduction is low-passed first so that it does not alias
// (the filter's own support stays at the source's pixel pitch).
cv::Mat lanczosTo(const cv::Mat& src, cv::Size size) {
    const double fx = double(size.width) / src.cols;
    const double fy = double(size.height) / src.rows;
    const double f = std::min(fx, fy);
    cv::Mat input = src;
    cv::Mat blurred;
    if (f < 0.999) {
        const double sigma = 0.5 * std::sqrt(std::max(0.0, 1.0 / (f * f) - 1.0));
        if (sigma > 0.2) {
            cv::GaussianBlur(src, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
            input = blurred;
        }
    }
    cv::Mat out;
    cv::resize(input, out, size, 0, 0, cv::INTER_LANCZOS4);
    return out;
}

// A Gaussian blur with a large radius is taken on a reduced copy; the result is the same to the eye.
cv::Mat gaussian(const cv::Mat& f, double sigma) {
    cv::Mat out;
    if (sigma <= 8.0) {
        cv::GaussianBlur(f, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
        return out;
    }
    const double k = sigma / 4.0;
    cv::Mat small;
    cv::resize(f, small, cv::Size(std::max(1, int(f.cols / k)), std::max(1, int(f.rows / k))), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(0, 0), 4.0, 4.0, cv::BORDER_REFLECT);
    cv::resize(small, out, f.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

}  // namespace

QImage RAWConversionService::lanczosScale(const QImage& image, double scale) {
    if (image.isNull() || scale <= 0 || std::abs(scale - 1.0) < 0.001)
        return image;
    const QImage src = toRgb888(image);
    const int w = std::max(1, int(roundHalfAway(src.width() * scale)));
    const int h = std::max(1, int(roundHalfAway(src.height() * scale)));
    return fromMat(lanczosTo(view(src), cv::Size(w, h)), image.colorSpace());
}

QImage RAWConversionService::highQualityDownscale(const QImage& image, double targetMax) {
    const int W = image.width();
    const int H = image.height();
    const double L = std::max(W, H);
    if (image.isNull() || targetMax >= L || targetMax <= 0)
        return image;
    const int outW = std::max(1, int(roundHalfAway(W * targetMax / L)));
    const int outH = std::max(1, int(roundHalfAway(H * targetMax / L)));
    const QImage src = toRgb888(image);
    cv::Mat current = view(src);
    double longSide = L;
    // Halving steps keep each Lanczos step small; the last step takes the remaining ratio.
    while (1.4 * targetMax < longSide / 2) {
        cv::Mat half;
        cv::resize(current, half, cv::Size(std::max(1, current.cols / 2), std::max(1, current.rows / 2)), 0, 0,
                   cv::INTER_AREA);
        current = half;
        longSide = std::max(current.cols, current.rows);
    }
    if (current.cols != outW || current.rows != outH)
        current = lanczosTo(current, cv::Size(outW, outH));
    return fromMat(current, image.colorSpace());
}

QImage RAWConversionService::applyUnsharpMask(const QImage& image, double amount, double radius, double threshold) {
    if (image.isNull() || amount <= 0 || radius <= 0)
        return image;
    const QImage src = toRgb888(image);
    cv::Mat f;
    view(src).convertTo(f, CV_32FC3, 1.0 / 255.0);
    const cv::Mat blur = gaussian(f, radius);
    const cv::Mat detail = f - blur;
    cv::Mat sharpened = f + detail * amount;
    cv::Mat result;
    if (threshold <= 0) {
        result = sharpened;
    } else {
        // Full strength where the local difference reaches the threshold, less on flat areas and
        // fine noise; the weight follows the green channel.
        const double k = 1.0 / std::max(threshold, 0.001);
        cv::Mat weight;
        cv::extractChannel(cv::abs(detail), weight, 1);
        weight = cv::min(weight * k, 1.0);
        cv::Mat weight3;
        cv::merge(std::vector<cv::Mat>{weight, weight, weight}, weight3);
        result = f + (sharpened - f).mul(weight3);
    }
    cv::Mat out;
    result.convertTo(out, CV_8UC3, 255.0);  // saturating
    return fromMat(out, image.colorSpace());
}

QImage RAWConversionService::applySharpening(const QImage& image, const ExportOptions& options) {
    switch (options.sharpening) {
    case Sharpening::off: return image;
    case Sharpening::natural: return applyUnsharpMask(image, 0.4, 0.55, 0.012);
    case Sharpening::sharp: return applyUnsharpMask(image, 0.65, 0.65, 0.012);
    case Sharpening::crisp: return applyUnsharpMask(image, 0.95, 0.75, 0.01);
    case Sharpening::unsharpMask:
        return applyUnsharpMask(image, options.unsharpAmount, options.unsharpRadius, options.unsharpThreshold);
    case Sharpening::editorial: {
        // Broad local contrast, fine detail, then depth at a medium radius.
        QImage out = applyUnsharpMask(image, 0.12, 30, 0);
        out = applyUnsharpMask(out, 0.65, 0.65, 0.012);
        return applyUnsharpMask(out, 0.18, 4, 0.01);
    }
    }
    return image;
}

QImage RAWConversionService::levelHorizon(const QImage& image, double angle) {
    const QImage src = toRgb888(image);
    const double W = src.width();
    const double H = src.height();
    const double c = std::abs(std::cos(angle));
    const double s = std::abs(std::sin(angle));
    const int bw = int(std::ceil(W * c + H * s));
    const int bh = int(std::ceil(W * s + H * c));
    // OpenCV turns counterclockwise for positive degrees (rows downwards): clockwise is negative.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(W / 2), float(H / 2)), -angle * 180.0 / CV_PI, 1.0);
    m.at<double>(0, 2) += bw / 2.0 - W / 2;
    m.at<double>(1, 2) += bh / 2.0 - H / 2;
    cv::Mat rotated;
    cv::warpAffine(view(src), rotated, m, cv::Size(bw, bh), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
    const int inset = int(roundHalfAway(std::abs(angle) * std::max(W, H) * 0.5));
    const int cw = bw - 2 * inset;
    const int ch = bh - 2 * inset;
    if (cw < 1 || ch < 1)
        return image;
    return fromMat(rotated(cv::Rect(inset, inset, cw, ch)), image.colorSpace());
}

std::optional<QImage> RAWConversionService::applyAutoHorizon(const QImage& image) {
    const std::optional<double> angle = Vision::detectHorizon(image, 30);
    if (!angle || std::abs(*angle) <= 0.003)
        return std::nullopt;
    return levelHorizon(image, *angle);
}
