#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Centre (and, when the file gives one, size) of the autofocus area, as fractions of the image
// width and height (0 to 1).
struct AFPoint {
    double x = 0;
    double y = 0;
    std::optional<double> width{};
    std::optional<double> height{};

    friend bool operator==(const AFPoint&, const AFPoint&) = default;
};

// Camera metadata summary of one file. Every field is empty when the file does not give it;
// ExifData{} is the all-empty record the EXIF reader fills.
struct ExifData {
    std::optional<QString> cameraMake{};
    std::optional<QString> cameraModel{};
    std::optional<QString> lensModel{};
    std::optional<int> iso{};
    std::optional<QString> shutterSpeed{};  // display text, e.g. "1/250s"
    std::optional<double> exposureTime{};   // seconds
    std::optional<double> exposureBias{};   // EV
    std::optional<double> aperture{};       // f-number
    std::optional<double> focalLength{};    // mm
    std::optional<QDateTime> dateTaken{};
    std::optional<int> imageWidth{};
    std::optional<int> imageHeight{};
    std::optional<int> bitDepth{};
    std::optional<int> dpiX{};
    std::optional<int> dpiY{};
    std::optional<AFPoint> afPoint{};
    std::optional<double> latitude{};   // degrees, negative south
    std::optional<double> longitude{};  // degrees, negative west
    std::optional<QString> placeName{};
    std::optional<QString> pictureStyle{};
    std::optional<QString> pictureStyleColorSpace{};
    std::optional<int> rating{};  // 1-5, from the file or its sidecar
    std::optional<QString> label{};  // the colour label the file itself carries (xmp:Label), as written

    friend bool operator==(const ExifData&, const ExifData&) = default;
};
