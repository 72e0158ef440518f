#pragma once

// Internal to the analysis area's .cpp files: QImage <-> cv::Mat without surprises.

#include <QImage>

#include <cstring>

#include <opencv2/core.hpp>

namespace CvConvert {

// 8-bit RGB copy of the image (alpha dropped).
inline cv::Mat toRgb(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()))
        .clone();
}

// Float RGB 0..1.
inline cv::Mat toRgbFloat(const QImage& image) {
    cv::Mat f;
    toRgb(image).convertTo(f, CV_32FC3, 1.0 / 255.0);
    return f;
}

inline QImage fromRgb(const cv::Mat& rgb8) {
    QImage out(rgb8.cols, rgb8.rows, QImage::Format_RGB888);
    for (int y = 0; y < rgb8.rows; ++y) std::memcpy(out.scanLine(y), rgb8.ptr(y), size_t(rgb8.cols) * 3);
    return out;
}

inline QImage fromRgbFloat(const cv::Mat& rgbF) {
    cv::Mat m;
    rgbF.convertTo(m, CV_8UC3, 255.0);
    return fromRgb(m);
}

}  // namespace CvConvert
