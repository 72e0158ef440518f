// The byte-level JPEG and TIFF readers as the thumbnail, preview and RAW paths call them: every
// range they give lies where they promise, the frame size and restart layout they read are the ones
// libjpeg-turbo reads from the same header, and a stream's complete extent ends at its end marker.
#include "FuzzSupport.h"
#include "JpegReference.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/JpegSegments.h"

namespace {

using JpegSegments::ByteRange;

bool within(const ByteRange& r, qsizetype limit) { return r.start >= 0 && r.length >= 0 && r.end() <= limit; }

void checkStream(const uchar* d, qsizetype n, qsizetype start, qsizetype maxLength) {
    const auto range = JpegSegments::completeRange(d, n, start, maxLength);
    if (!range) return;
    FUZZ_CHECK(range->start == start && within(*range, n) && range->length <= maxLength && range->length >= 4);
    FUZZ_CHECK(d[start] == 0xFF && d[start + 1] == 0xD8 && d[range->end() - 2] == 0xFF && d[range->end() - 1] == 0xD9);
}

void checkFacts(const JpegSegments::ExifFacts& f, qsizetype n) {
    FUZZ_CHECK(f.orientation >= 1 && f.orientation <= 8);
    if (f.thumbnail) FUZZ_CHECK(within(*f.thumbnail, n) && f.thumbnail->length > 4);
}

void checkLayout(const uchar* d, qsizetype n, qsizetype fileLength) {
    const auto layout = JpegSegments::readTiffLayout(d, n, fileLength);
    if (!layout) return;
    FUZZ_CHECK(layout->orientation >= 1 && layout->orientation <= 8);
    for (const JpegSegments::TiffImage& image : layout->images) {
        if (!image.data) continue;
        FUZZ_CHECK(within(*image.data, std::max(n, fileLength)) && image.data->length > 0);
        if (image.isJpeg() && image.data->start + 2 <= n)
            FUZZ_CHECK(d[image.data->start] == 0xFF && d[image.data->start + 1] == 0xD8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const uchar* d = data;
    const qsizetype n = qsizetype(size);

    const auto frame = JpegSegments::frameSize(d, n);
    const JpegReference::Header header = JpegReference::header(data, size);
    if (frame && header.ok && (frame->width() != header.width || frame->height() != header.height))
        FuzzSupport::fail("frame %dx%d, libjpeg-turbo %dx%d", frame->width(), frame->height(), header.width,
                          header.height);

    const auto exif = JpegSegments::readExif(d, n);
    if (exif) {
        checkFacts(*exif, n);
        JpegSegments::exifThumbnailStanding(d, n, *exif, frame);
        if (exif->thumbnail) checkStream(d, n, exif->thumbnail->start, exif->thumbnail->length);
    }
    if (const auto tiff = JpegSegments::readTiffExif(d, n)) checkFacts(*tiff, n);
    // The head of a longer file, as the RAW readers see one, and the whole file.
    checkLayout(d, n, n);
    checkLayout(d, n, 4 * n + 4096);

    const qsizetype fileLength = n + 1000;
    for (const ByteRange& r : JpegSegments::multiPictureImages(d, n, fileLength))
        FUZZ_CHECK(within(r, fileLength) && r.length >= 4);

    // Every stream start, as the scan for embedded previews walks them.
    const QVector<qsizetype> starts = ParallelFFD8Scanner::findMarkers(d, n, 64);
    for (qsizetype i = 0; i < starts.size(); ++i) {
        FUZZ_CHECK(starts[i] >= 0 && starts[i] + 1 < n && d[starts[i]] == 0xFF && d[starts[i] + 1] == 0xD8);
        FUZZ_CHECK(i == 0 || starts[i] > starts[i - 1]);
        checkStream(d, n, starts[i], n);
        checkStream(d, n, starts[i], (n - starts[i]) / 2 + 4);
    }

    // What the decode roads choose by: a restart interval libjpeg-turbo reads too, and a whole-picture
    // buffer no larger than the header's own arithmetic allows.
    const auto restarts = JpegSegments::declaresRestarts(d, n);
    if (restarts && header.ok && *restarts != (header.restartInterval != 0))
        FuzzSupport::fail("restarts %d, libjpeg-turbo every %u", int(*restarts), header.restartInterval);
    JpegSegments::definesItsTables(d, n);
    if (const auto whole = JpegSegments::wholePictureBytes(d, n)) FUZZ_CHECK(*whole >= 0);

    if (const auto r = JpegSegments::restartIntervals(d, n)) {
        FUZZ_CHECK(r->interval > 0 && !r->size.isEmpty() && !r->mcu.isEmpty());
        FUZZ_CHECK(r->frameHeightAt >= 2 && r->frameHeightAt + 1 < r->scanDataStart);
        FUZZ_CHECK(r->scanDataStart < r->scanDataEnd && r->scanDataEnd + 1 < n && d[r->scanDataEnd] == 0xFF &&
                   d[r->scanDataEnd + 1] == 0xD9);
        FUZZ_CHECK(!r->starts.isEmpty() && r->starts[0] == r->scanDataStart);
        for (qsizetype k = 1; k < r->starts.size(); ++k) {
            const qsizetype at = r->starts[k];
            FUZZ_CHECK(at > r->starts[k - 1] && at <= r->scanDataEnd);
            FUZZ_CHECK(d[at - 2] == 0xFF && d[at - 1] == 0xD0 + ((k - 1) & 7));
        }
        // Bands are cut where libjpeg-turbo restarts its decoding (a header it refuses fails in
        // every band, and then whole).
        if (header.ok && (header.progressive || int(header.restartInterval) != r->interval ||
                          header.width != r->size.width() || header.height != r->size.height()))
            FuzzSupport::fail("restart layout %dx%d every %d MCUs, libjpeg-turbo %dx%d every %u", r->size.width(),
                              r->size.height(), r->interval, header.width, header.height, header.restartInterval);
    }
    return 0;
}
