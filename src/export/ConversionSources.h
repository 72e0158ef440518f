#pragma once

#include "export/RAWConversionService.h"

#include <QColorSpace>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// Decoders and file facts behind RAWConversionService (internal to the export area). Every
// function is thread-safe and returns a null image or nothing on failure.
namespace ConversionSources {

using Candidate = RAWConversionService::EmbeddedJPEG;

// The embedded JPEG streams of a file in preference order of discovery: previews its TIFF
// structure lists (anywhere in the file), then those found by scanning its bytes.
QList<Candidate> candidates(const uchar* data, qsizetype length);

// JPEG bytes decoded to RGB888 with accurate DCT at the coarsest scale whose long side still
// reaches `minLongSide` (0: full size); tagged with the stream's ICC profile, else sRGB.
QImage decodeJPEG(const uchar* data, qsizetype length, int minLongSide);

// The colour space of a JPEG's embedded ICC profile; invalid when there is none.
QColorSpace iccColorSpace(const uchar* data, qsizetype length);

struct FileFacts {
    int orientation = 1;
    QSize pixelSize;
    bool read = false;
};
// Orientation and stored pixel size of a file: from its TIFF structure when `data` holds one,
// else from its metadata.
FileFacts fileFacts(const QString& path, const uchar* data, qsizetype length);

// LibRaw's own thumbnail (also bitmap thumbnails), as stored.
QImage librawThumbnail(const QString& path);

}  // namespace ConversionSources
