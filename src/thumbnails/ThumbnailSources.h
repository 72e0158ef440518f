#pragma once

// Decoders of the file kinds the thumbnail extraction reads beyond plain JPEG. Internal to the
// thumbnail area; every function is thread-safe and returns a null image on failure.

#include <QImage>
#include <QSize>
#include <QString>

namespace ThumbnailSources {

// Orientation (1..8) and pixel size as the file's metadata (EXIF, through Exiv2) state them.
struct ImageFacts {
    int orientation = 1;
    QSize pixelSize;  // invalid when unknown
};

// The file's metadata facts and its embedded preview best suited to `maxSize`: the smallest whose
// sides are both at least `minSide` and whose longest side reaches maxSize, else the largest
// usable one. The preview is returned as stored (no orientation applied), decoded to at least
// maxSize on its longest side where the format allows.
struct Preview {
    ImageFacts facts;
    QImage image;
    bool factsRead = false;
};
Preview embeddedPreview(const QString& path, int maxSize, int minSide);

// The same for TIFF-based RAW files, read straight from the file's IFDs (no metadata library):
// factsRead is false when the file is not TIFF-based, and the caller then asks embeddedPreview().
Preview tiffPreview(const QString& path, int maxSize, int minSide);

// The first frame of a video, display rotation applied, fitted within maxSide x maxSide.
QImage videoFirstFrame(const QString& path, int maxSide);

// A HEIF/HEIC image: its stored thumbnail when that reaches minLongSide, else (unless
// thumbnailOnly) the primary image; transformations applied.
QImage heifImage(const QString& path, int minLongSide, bool thumbnailOnly = false);

// A neutral stand-in for a file of no known kind.
QImage genericFileIcon(const QString& path, int size);

}  // namespace ThumbnailSources
