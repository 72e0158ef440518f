#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// A picture made from a photo (developed, converted, resized) keeps the photo's facts: its EXIF
// (capture time and offset, camera, lens, exposure, GPS, copyright), IPTC and XMP, and the colour
// profile of its pixels when the new picture was not given one. The pixels it
// describes are upright and of the written size, so the orientation says 1 and the pixel size is
// that of the new picture; the photo's own thumbnail and, from a RAW, the maker notes (which
// point into the RAW's layout) stay behind. Tags the new picture already carries (its chosen
// resolution) win over the photo's. Any thread; nothing throws.
namespace MetadataCarry {

// `encoded` (JPEG, PNG or TIFF bytes) with the metadata of the photo at `source`; `encoded`
// unchanged when the photo has none or either cannot be read.
QByteArray onto(const QString& source, const QByteArray& encoded, QSize size);

// The same for a file on disk (one that is not yet in the person's sight, e.g. a temporary file
// before it takes its name). False when the file could not be given the metadata.
bool ontoFile(const QString& source, const QString& path, QSize size);

// The colour profile the photo at `source` carries (ICC bytes); empty when it has none or is a
// RAW, whose pixels are developed into a space of their own.
QByteArray iccProfile(const QString& source);

}  // namespace MetadataCarry
