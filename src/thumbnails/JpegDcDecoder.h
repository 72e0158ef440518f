#pragma once

#include <QImage>
#include <QtGlobal>

// 1/8-scale decoding of sequential Huffman JPEGs for thumbnails. The output is
// the same as libjpeg-turbo's with scale 1/8, no fancy upsampling and
// JCS_EXT_BGRA, but the AC coefficients of luma-sized blocks are only skipped.
//
// Both functions are reentrant: all state lives in the call. A null QImage
// means "not handled here": decode with libjpeg-turbo instead. *cut is set
// when the entropy-coded data was damaged or ended early; the image is then
// what libjpeg-turbo would show (grey where data is missing).
namespace JpegDcDecoder {

// Reads the stream at [offset, offset + length) of fd with pread, a chunk at
// a time; length < 0 means up to the end of the file. The file position of
// fd is not used or changed.
QImage decodeEighth(int fd, qint64 offset, qint64 length, bool* cut = nullptr);

namespace detail {
// As above with a chosen read size, so that tests can put chunk boundaries
// everywhere.
QImage decodeEighth(int fd, qint64 offset, qint64 length, bool* cut, qint64 chunkSize);
}

} // namespace JpegDcDecoder
