#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Turning decoded images into the photo's display orientation.
namespace PreviewOrientation {

// The file's EXIF orientation (1..8; 1 when absent or out of range) and stored pixel size
// (invalid when unknown).
struct SourceFacts {
    int orientation = 1;
    QSize pixelSize;
};

// How much of a file's start holds what readFacts() needs.
constexpr qint64 headBytes = 256 * 1024;

// From the head of a file: JPEG frame and EXIF, or the TIFF structure of TIFF-based RAW files.
// Nothing when the bytes have neither.
std::optional<SourceFacts> factsFromHead(const QByteArray& head);

// The same read from the file, once per file identity (SourceFactsCache). Nothing when the file
// cannot be read or has neither.
std::optional<SourceFacts> readFacts(const QString& path);

}  // namespace PreviewOrientation
