#pragma once

// JPEG streams as broken cards, odd encoders and fuzzers leave them: each one a small change to a
// whole stream, at the place a decoder meets it.

#include <QByteArray>
#include <QImage>

namespace Fixtures {

// A sequential JPEG of `image` in three scans, one per component, on which libjpeg first warns
// (the first scan says its coefficients end at 62) and then fails (the second uses a Huffman table
// no segment defines): no decoder makes a whole picture of it.
QByteArray jpegFailingAfterAWarning(const QImage& image, int quality = 90);

// `jpeg` without its segments of `marker` (0xC4 Huffman tables, 0xDB quantisation tables) ahead of
// the first scan, as Motion-JPEG frames leave out the standard Huffman tables.
QByteArray withoutSegments(const QByteArray& jpeg, uchar marker);

// `jpeg` whose first Huffman table holds more codes of one bit than there can be.
QByteArray withBogusHuffmanTable(const QByteArray& jpeg);

// The segments of `file` ahead of its picture (SOI and the APPn segments: its EXIF block with its
// thumbnail) followed by the picture of `stream` (all of it after its own SOI and APPn segments).
QByteArray withPictureOf(const QByteArray& file, const QByteArray& stream);

}  // namespace Fixtures
