#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QVector>

#include <cstdint>
#include <optional>

// Byte-level reading of JPEG streams: frame size, the extent of one complete stream inside a larger
// buffer (RAW files, EXIF blocks), and the EXIF facts a thumbnail needs, all without decoding pixels.
namespace JpegSegments {

struct ByteRange {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const ByteRange&) const = default;
};

// Width and height from the first start-of-frame segment (SOF0..SOF15 except DHT, JPG, DAC).
// Stray non-FF bytes between segments are skipped one at a time; a segment length of 0 or 1 or a
// truncated header gives nothing.
std::optional<QSize> frameSize(const uchar* data, qsizetype length);
inline std::optional<QSize> frameSize(const QByteArray& bytes) {
    return frameSize(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
}

// The complete JPEG stream that starts with FF D8 at `start`: walks the marker segments (so a
// thumbnail nested inside an APP segment is stepped over) and the entropy-coded data of every scan
// up to the stream's own end marker. Nothing when `start` holds no SOI, when the stream is malformed,
// or when its end lies more than `maxLength` bytes from `start` (or beyond the buffer).
std::optional<ByteRange> completeRange(const uchar* data, qsizetype length, qsizetype start,
                                       qsizetype maxLength);

// What a thumbnail needs from a JPEG's EXIF block. Offsets are into the buffer given.
struct ExifFacts {
    int orientation = 1;                // 1..8; 1 when absent or out of range
    QSize pixelSize;                    // ExifImageWidth/Height; invalid when absent
    std::optional<ByteRange> thumbnail; // IFD1 JPEG thumbnail, checked to lie inside the buffer
    // The capture time (DateTimeOriginal) as a local time.
    std::optional<QDateTime> dateTimeOriginal;
};

// Reads the APP1 "Exif" segment of a JPEG (only the segments before the first scan are examined).
// Nothing when the buffer is not a JPEG or has no EXIF block.
std::optional<ExifFacts> readExif(const uchar* data, qsizetype length);

// Whether the EXIF thumbnail still shows the picture. `stale` when the frame's size is not the one
// the block records (a lossless turn, which swaps them, is judged by the thumbnail's shape instead):
// the picture was resized or cropped by a program that carried the block over as it was.
// `unchecked` when a JFIF header comes ahead of the EXIF block, which a camera never writes: another
// program (ImageMagick and other libjpeg-based tools, converters, editors) wrote the file, perhaps
// with the camera's pixels, perhaps with its own; only the picture itself can tell. `frame` is
// frameSize's answer for the same buffer.
enum class ExifThumbnailStanding { current, unchecked, stale };
ExifThumbnailStanding exifThumbnailStanding(const uchar* data, qsizetype length, const ExifFacts& facts,
                                            const std::optional<QSize>& frame);
// The thumbnail can stand for the picture without looking at the picture.
inline bool exifThumbnailIsCurrent(const uchar* data, qsizetype length, const ExifFacts& facts,
                                   const std::optional<QSize>& frame) {
    return exifThumbnailStanding(data, length, facts, frame) == ExifThumbnailStanding::current;
}

// Same for a bare TIFF structure (a TIFF-based RAW file or the body of an APP1 block); offsets in
// the result are relative to `data`.
std::optional<ExifFacts> readTiffExif(const uchar* data, qsizetype length);

// One image of a TIFF-based file (DNG, NEF, ARW, CR2, ...): its size, coding and where its bytes
// lie, when they lie in one piece.
struct TiffImage {
    QSize size;
    int compression = 0;       // 1 none, 6/7 JPEG
    int photometric = -1;      // 2 RGB, 6 YCbCr, 32803 CFA, 34892 linear raw
    int samplesPerPixel = 1;
    int bitsPerSample = 0;
    bool reduced = false;      // NewSubfileType bit 0, or IFD1
    std::optional<ByteRange> data;
    // A JPEG stream, or 8-bit RGB samples stored uncompressed: something a thumbnail can use.
    bool isJpeg() const { return data && (compression == 6 || compression == 7 || compression == 99); }
    bool isPlainRgb() const {
        return data && compression == 1 && photometric == 2 && samplesPerPixel == 3 && bitsPerSample == 8 &&
               data->length >= qsizetype(size.width()) * size.height() * 3;
    }
};

struct TiffLayout {
    int orientation = 1;
    QSize pixelSize;           // EXIF pixel size, else the largest image's size
    QVector<TiffImage> images; // IFD0, its SubIFDs, IFD1 and further IFDs, in that order
};

// Lists the images of a TIFF structure (all offsets relative to `data`). Nothing when the buffer
// holds no TIFF header. The buffer may be only the head of a file of `fileLength` bytes: IFDs must
// lie in the buffer, image data only in the file (JPEG data beyond the buffer is not checked for
// its start marker; the caller checks it after reading).
std::optional<TiffLayout> readTiffLayout(const uchar* data, qsizetype length, qsizetype fileLength = -1);

// The images a Multi-Picture index (APP2 "MPF") lists after the first one, such as the large
// preview many cameras store behind the main image: their byte ranges from the start of the file,
// each checked to lie within `fileLength`. `data` is the head of the file (the segments before the
// first scan). Empty when there is no such index.
QVector<ByteRange> multiPictureImages(const uchar* data, qsizetype length, qsizetype fileLength);

// Whether every table a decode of the stream reads (quantisation, and Huffman unless arithmetic
// coded) is defined in the stream before its one scan, which holds every component. False too when
// that cannot be told from the segments before the first scan (a progressive or multi-scan
// stream) or they are malformed: a decoder that kept an earlier stream's tables would then read
// this one differently from a fresh decoder.
bool definesItsTables(const uchar* data, qsizetype length);

// The bytes a decoder keeps at once for the whole picture's coefficients, which it needs for a
// progressive stream or one of several scans before a row can come out (libjpeg's whole-image
// buffer: two bytes a coefficient, each component in whole MCUs); 0 for one sequential scan of
// every component, decoded a few rows at a time. Nothing when the segments before the first scan
// do not tell (cut, malformed, not a JPEG).
std::optional<qint64> wholePictureBytes(const uchar* data, qsizetype length);

// Whether the stream declares restart markers (a DRI segment with a non-zero interval) before its
// first scan: false when the scan starts without one, nothing when `length` ends first or the
// segments cannot be followed. `data` may be the head of the file.
std::optional<bool> declaresRestarts(const uchar* data, qsizetype length);

// A baseline JPEG with one interleaved scan cut by restart markers: where each restart interval's
// entropy-coded data begins, so that bands of whole MCU rows can be decoded on their own.
struct RestartIntervals {
    qsizetype frameHeightAt = 0;  // offset of the frame header's 16-bit height
    qsizetype scanDataStart = 0;  // first byte after the start-of-scan header
    qsizetype scanDataEnd = 0;    // the marker that ends the scan (end of image)
    QSize size;
    QSize mcu;                    // pixels of one MCU
    bool chromaHalfHeight = false;  // a component sampled at a lower vertical rate (4:2:0)
    int interval = 0;             // MCUs per restart interval
    QVector<qsizetype> starts;    // first entropy byte of each interval; starts[0] == scanDataStart
};

// Nothing for a progressive or multi-scan stream, one without restart markers, or one whose markers
// are out of sequence or fewer than its size calls for.
std::optional<RestartIntervals> restartIntervals(const uchar* data, qsizetype length);

}  // namespace JpegSegments
