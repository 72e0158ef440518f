#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// Decoding at a wanted size and the writers of the batch tools. Every function is thread-safe and
// reports failure as a null image or false, never by throwing.
namespace BatchImageIO {

// Given the size of the picture as the file stores it (before orientation) and whether its
// orientation turns it a quarter (width and height trade places when it is shown upright), the
// size to decode to in the stored orientation; nothing makes the decode fail.
using TargetSize = std::function<std::optional<QSize>(QSize stored, bool turned)>;

// The file's main picture scaled to exactly the target size (aspect changes when the target asks
// for it) and then turned upright by the file's orientation. JPEG through the DCT scaler plus a
// smooth downscale, RAW through LibRaw (half size when that still reaches the target), HEIC
// through libheif, everything else through Qt's readers. Never the small embedded thumbnail.
// `deep`: 16 bits per channel (Format_RGBX64 or RGBA64); a RAW then keeps its 16-bit sRGB
// rendering. Otherwise Format_RGB32 or, for a source with alpha, Format_ARGB32.
QImage decode(const QString& path, const TargetSize& target, bool deep);

// The upright picture with its longer side at most `maxLongSide` (never enlarged).
QImage decodeFitting(const QString& path, int maxLongSide);

// Writers: the file appears complete or not at all; an existing file of that name is replaced only
// once the new one is fully written. The file holds the pixels and their colour profile, nothing
// else.
// JPEG through TurboJPEG, quality 1…100.
bool writeJpeg(const QImage& image, const QString& path, int quality);
// PNG or TIFF (8 bits per channel) through Qt's writers; alpha kept when the image has it.
bool writeImage(const QImage& image, const QString& path, const char* format);
// RGB TIFF with 16 bits per sample through libtiff.
bool writeTiff16(const QImage& image, const QString& path);

}  // namespace BatchImageIO
