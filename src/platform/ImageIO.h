#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QString>

#include <optional>

// Encoding of the pictures the application writes (exports, conversions, batch copies). Thread-safe;
// failures are an empty result or false, never an exception.
namespace ImageIO {

// What a written JPEG carries besides its pixels. Nothing of any source file is ever copied.
struct JpegTags {
    // JFIF density and TIFF X/YResolution in dots per inch; unset: the encoder's plain JFIF header.
    std::optional<int> dpi;
    // Embedded as an ICC profile when valid.
    QColorSpace colorSpace;
};

// JPEG bytes (4:2:0, accurate DCT) of an RGB picture; quality 1...100. Alpha is dropped the way
// Qt's conversion to RGB32 drops it.
QByteArray encodeJpeg(const QImage& image, int quality, const JpegTags& tags = {});

// encodeJpeg() written atomically: the file appears complete or not at all, and an existing file
// of that name is replaced only once the new one is fully on disk.
bool writeJpeg(const QImage& image, const QString& path, int quality, const JpegTags& tags = {});

}  // namespace ImageIO
