#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// Fast JPEG decoding: TurboJPEG with DCT-domain scaling (1/2, 1/4, 1/8) stands in for a hardware
// decoder. Its images keep the stored pixel layout (EXIF orientation not applied); the software
// fallback (Qt's image reader) applies the orientation. Every function is thread-safe.
namespace HWJPEGDecoder {

// Pixel budgets of a decode (4 bytes a pixel). A file can declare any size in a few bytes, so a
// decode never allocates more than this: a reduced decode (thumbnails, screen previews) at most
// maxScaledDecodePixels for its DCT-scaled intermediate (the 1/8 scale of a 1.5 gigapixel
// panorama; a request for a long side L up to 4·L², within the full-size budget), else it is
// refused; a full-size decode at most maxFullDecodePixels (every camera up
// to 100 MP at full size), else it is made at the largest DCT scale that fits. A progressive or
// multi-scan stream, decoded from all of its picture's coefficients at once, is refused when they
// would take more than a few thousand times its own bytes (64 MB at least, 1 GB at most).
inline constexpr qint64 maxScaledDecodePixels = 24LL * 1000 * 1000;
inline constexpr qint64 maxFullDecodePixels = 120LL * 1000 * 1000;
// Largest picture stored inside a file (a RAW's preview, a camera's second image) that is read into
// memory: the full-size preview of any camera fits.
inline constexpr qint64 maxPreviewBytes = 32LL * 1024 * 1024;

// The pixel budget of a decode for `minLongSide` (0: full size).
qint64 decodeBudget(int minLongSide);
// The size a reduced decode for `minLongSide` makes: the coarsest DCT scale whose result still
// reaches it; empty when even that is over the budget.
QSize scaledDecodeSize(int width, int height, int minLongSide);
// The size a full-size decode makes: the full size, or the largest DCT scale within
// maxFullDecodePixels; empty when none is.
QSize fullDecodeSize(int width, int height);

// True when a TurboJPEG decompressor can be created; fixed for the life of the process.
bool hardwareAvailable();

// Decodes a JPEG file with its longest side at most `maxPixel` (full size when not given).
// Nothing on any failure, never a partial image.
QImage decode(const QString& path, std::optional<double> maxPixel = std::nullopt);

// A JPEG's frame as TurboJPEG reads it: its stored size and colour space (TJCS_*). Nothing when its
// header cannot be read.
struct Header {
    QSize size;
    int colorspace = 0;
};
std::optional<Header> readHeader(const uchar* data, qsizetype length);

// TurboJPEG's decode of the whole stream at `size` (one of its DCT scales of header.size) into `dst`,
// rows `stride` bytes apart, in its pixel format `pixelFormat` with its `flags`. `cut` when the data
// ends early or is damaged (the rows it lacks are grey, as libjpeg makes them); after `failed`,
// `dst` holds nothing of use. Whatever a stream held, the next decode on this thread goes as in a
// fresh process.
enum class Decoded { failed, whole, cut };
Decoded decodeInto(const uchar* data, qsizetype length, const Header& header, QSize size, uchar* dst,
                   qsizetype stride, int pixelFormat, int flags);

// Decodes JPEG bytes with the TurboJPEG scaler: the coarsest DCT scale whose result still has a
// longest side of at least `minLongSide` (0: full size, bounded by maxFullDecodePixels). No
// orientation, no further resize. Null image when the bytes are not a JPEG TurboJPEG can decode
// (CMYK, truncated before the frame...) or the scaled result is over maxScaledDecodePixels.
// With `ways` above 1, a stream cut by restart markers is decoded in bands of whole MCU rows, up to
// `ways` at once (the calling thread among them); at full size, so is one without them, once a
// parse in pieces has found where its rows begin. The image is the same. `banded` tells which.
QImage decodeScaled(const uchar* data, qsizetype length, int minLongSide, int ways = 1, bool* banded = nullptr);
// A full-size decodeScaled() image's pixels are kept once the image and its copies are gone, for the
// next full-size decode (at most one picture's worth), and so are the bytes of its scan's last parse
// in pieces and the file bytes a full-size decode hands back (keepSpareBytes, one file's worth for
// takeSpareBytes to write over); this gives them back to the system.
void releaseSparePixels();
QByteArray takeSpareBytes();
void keepSpareBytes(QByteArray bytes);
// Whether the last decodeScaled()/decodeToSize() on this thread met data that ends early or breaks
// off: its image holds only what could be read.
bool lastDecodeWasCut();

// While one lives, decodeScaled() on this thread asks `cancelled` every few rows of a full-size decode
// it makes in one piece or in bands (from the bands' threads too) and stops once it says yes: the
// image is null and lastDecodeWasCancelled() is true.
class CancelScope {
public:
    explicit CancelScope(std::function<bool()> cancelled);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    std::function<bool()> cancelled_;
    const std::function<bool()>* outer_;
};
bool lastDecodeWasCancelled();
// Whether a CancelScope on this thread says to give up now.
bool cancelRequested();

// decodeScaled() followed by downsample(): the full-size intermediate lives in a buffer this
// thread keeps for the next call, so a stream of thumbnails allocates (and maps) nothing large.
QImage decodeToSize(const uchar* data, qsizetype length, int maxPixel, int ways = 1, bool* banded = nullptr);

// decodeToSize() of the JPEG stream that starts at `offset` of an open file (`length` bytes, to the
// end of the file when negative), read a small piece at a time: whatever the file holds, the decode
// keeps no more than its scaled picture, and it stops reading once the picture is complete. The
// size is checked against the budget from the header, before anything is allocated. Null for a
// stream this decoder does not read (CMYK, no frame...) or a picture over the budget.
QImage decodeFileToSize(int fd, qint64 offset, qint64 length, int maxPixel);
QImage decodeFileToSize(const QString& path, int maxPixel);

// Bands worth decoding at once on this machine: one per core.
int bandWays();

// Scales so that the longest side is `maxPixel` (sizes truncated toward zero); the image itself
// when it is already that small.
QImage downsample(const QImage& image, double maxPixel);

// Whether libjpeg, reading the stream through, finds its data ending early, breaking off or
// failing: what lastDecodeWasCut() says of a decode, for a stream another reader showed (Qt's reader
// shows a cut stream's rows without a word).
bool streamIsCut(const uchar* data, qsizetype length);

// Qt's reader over bytes or a file, orientation applied, longest side at most maxPixel when given.
QImage decodeSoftware(const QByteArray& bytes, std::optional<double> maxPixel);
QImage decodeSoftware(const QString& path, std::optional<double> maxPixel);

}  // namespace HWJPEGDecoder

// Reads only the head of a RAW file, so that a file on a network share costs one short read.
namespace NASOptimizedReader {

constexpr qint64 headLength = 4194304;

// Up to byteCount bytes from the start of the file; nothing for an unreadable or empty file.
std::optional<QByteArray> readPartialFile(const QString& path, qint64 byteCount);

// A thumbnail made from the first 4 MiB of a RAW file (best embedded JPEG found in those bytes,
// orientation from the file's TIFF header applied), longest side at most maxPixel; null when none.
QImage extractRAWThumbnail(const QString& path, double maxPixel);

}  // namespace NASOptimizedReader

// Finds JPEG start-of-image markers (FF D8) in a buffer.
namespace ParallelFFD8Scanner {

// The first maxMarkers offsets, ascending, of FF D8 byte pairs; empty for fewer than 3 bytes.
QVector<qsizetype> findMarkers(const uchar* data, qsizetype length, int maxMarkers);
inline QVector<qsizetype> findMarkers(const QByteArray& bytes, int maxMarkers) {
    return findMarkers(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), maxMarkers);
}

}  // namespace ParallelFFD8Scanner
