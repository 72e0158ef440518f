#pragma once

// JPEG streams as cameras write them, beyond what Qt's writer makes: restart markers, and a large
// preview stored behind the main image under a Multi-Picture index.

#include <QByteArray>
#include <QImage>

namespace Fixtures {

// Baseline JPEG of `image` with a restart marker every `restartRows` MCU rows (0: none) or, when
// `restartMcus` is set, every that many MCUs; chroma subsampled 2x1 (`subsample420`: 2x2).
QByteArray encodeJpegWithRestarts(const QImage& image, int quality, int restartRows, bool subsample420 = false,
                                  int restartMcus = 0);

// `primary` with a Multi-Picture index (APP2 "MPF", after its APP0/APP1 segments) whose second
// image is `preview`, appended after the primary's end.
QByteArray withMultiPicturePreview(const QByteArray& primary, const QByteArray& preview);

}  // namespace Fixtures
