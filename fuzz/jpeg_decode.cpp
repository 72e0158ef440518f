// The decoder behind the thumbnails, the preview and 100 %, against a decode of the same bytes in a
// fresh libjpeg-turbo decompressor: the picture is the fresh decode's to the byte, or both fail. After
// every input, pictures whose fresh decodes are known decode the same again: what one file leaves
// behind changes nothing for the next.
//
// Full-size decodes are tried for pictures of up to 2 MP, reduced ones up to 16 MP: larger
// declared sizes cost the fuzzer seconds an input (the budget checks have tests of their own).
#include "FuzzSupport.h"
#include "JpegReference.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/LibjpegHelpers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr qint64 kMaxFullPixels = 2'000'000;
constexpr qint64 kMaxReducedPixels = 16'000'000;

struct Header {
    bool ok = false;
    int width = 0, height = 0, colorspace = -1;
};

// TurboJPEG's reading of the header, in a fresh handle: a warning there fails it too.
Header header(const uint8_t* data, size_t size) {
    Header h;
    tjhandle t = tjInitDecompress();
    int subsamp = 0;
    h.ok = t && tjDecompressHeader3(t, data, static_cast<unsigned long>(size), &h.width, &h.height, &subsamp,
                                    &h.colorspace) == 0 && h.width > 0 && h.height > 0;
    if (t) tjDestroy(t);
    return h;
}

QImage imageOf(const std::vector<uint8_t>& bgra, QSize size) {
    return QImage(bgra.data(), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32).copy();
}

// A picture whose stream fails fatally after its last row may be refused too: whether the last
// fresh decode was one.
bool freshFailedAfterRows = false;

// What a fresh decompressor makes of the bytes at `size` (a DCT scale of the picture): a picture, or
// a null image when it fails. libjpeg-turbo itself says whether an error was fatal: TurboJPEG
// reports one that follows a warning as a warning, also in a fresh handle.
QImage fresh(const uint8_t* data, size_t length, const Header& h, QSize size, int flags) {
    const JpegReference::Rows rows =
        JpegReference::libjpegAtSize(data, length, h.width, h.height, size.width(), size.height(), flags);
    freshFailedAfterRows = rows.ok && !rows.finished;
    return rows.ok ? imageOf(rows.bgra, size) : QImage();
}

void same(const char* what, const QImage& got, const QImage& fresh) {
    if (got.isNull() && (fresh.isNull() || freshFailedAfterRows)) return;
    if (got.isNull()) FuzzSupport::fail("%s: no picture, a fresh decode makes %dx%d", what, fresh.width(), fresh.height());
    if (fresh.isNull()) FuzzSupport::fail("%s: a %dx%d picture where a fresh decode fails", what, got.width(), got.height());
    if (got.size() != fresh.size()) FuzzSupport::fail("%s: %dx%d, a fresh decode %dx%d", what, got.width(), got.height(),
                                                      fresh.width(), fresh.height());
    const QImage a = got.convertToFormat(QImage::Format_RGB32), b = fresh.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            FuzzSupport::fail("%s: row %d is not a fresh decode's", what, y);
}

struct Known {
    std::vector<uint8_t> bytes;
    QImage full;     // fresh full-size decode
    QImage reduced;  // what decodeToSize(…, kKnownMax) makes of a fresh decode
};

constexpr int kKnownMax = 64;

Known known(std::vector<uint8_t> bytes) {
    Known k;
    k.bytes = std::move(bytes);
    const Header h = header(k.bytes.data(), k.bytes.size());
    if (!h.ok) return k;
    k.full = fresh(k.bytes.data(), k.bytes.size(), h, QSize(h.width, h.height), 0);
    const QSize scaled = HWJPEGDecoder::scaledDecodeSize(h.width, h.height, kKnownMax);
    k.reduced = HWJPEGDecoder::downsample(
        fresh(k.bytes.data(), k.bytes.size(), h, scaled, TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT), kKnownMax);
    return k;
}

// The stream without its segments of marker `marker`.
std::vector<uint8_t> without(std::vector<uint8_t> s, uint8_t marker) {
    for (size_t i = 2; i + 4 <= s.size() && s[i] == 0xFF && s[i + 1] != 0xDA;) {
        const size_t length = 2 + (size_t(s[i + 2]) << 8 | s[i + 3]);
        if (s[i + 1] == marker) s.erase(s.begin() + long(i), s.begin() + long(i + length));
        else i += length;
    }
    return s;
}

const std::vector<Known>& knownPictures() {
    static const std::vector<Known> pictures = [] {
        LibjpegHelpers::EncodeParams p;
        p.width = 70;
        p.height = 46;
        p.sampling[0][0] = 2;
        p.sampling[0][1] = 2;
        p.seed = 5;
        const std::vector<uint8_t> plain = LibjpegHelpers::encode(p);
        // Motion-JPEG frames and some cameras' carry no Huffman tables: the standard ones apply.
        std::vector<Known> out{known(plain), known(without(plain, 0xC4))};
        for (const Known& k : out)
            if (k.full.isNull()) FuzzSupport::fail("a known picture does not decode");
        return out;
    }();
    return pictures;
}

// Decodes as in a fresh process: the known pictures as they always decode. (A file that relies on
// tables it lacks is refused then too: an input of that kind meets the known pictures' tables.)
void nextFileDecodesFresh(const char* after) {
    for (const Known& k : knownPictures()) {
        const QImage full = HWJPEGDecoder::decodeScaled(k.bytes.data(), qsizetype(k.bytes.size()), 0);
        if (full != k.full) FuzzSupport::fail("after %s: a known picture decodes otherwise", after);
        const QImage reduced = HWJPEGDecoder::decodeToSize(k.bytes.data(), qsizetype(k.bytes.size()), kKnownMax);
        if (reduced != k.reduced) FuzzSupport::fail("after %s: a known picture's reduced decode differs", after);
    }
}

bool refused(const Header& h) { return !h.ok || h.colorspace == TJCS_CMYK || h.colorspace == TJCS_YCCK; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    knownPictures();
    const Header h = header(data, size);
    const qint64 pixels = h.ok ? qint64(h.width) * h.height : 0;
    const auto n = qsizetype(size);

    if (pixels <= kMaxFullPixels) {
        // 100 %: in one piece, and in bands on several threads.
        const QSize full = h.ok ? HWJPEGDecoder::fullDecodeSize(h.width, h.height) : QSize();
        const QImage picture = refused(h) || full.isEmpty() ? QImage() : fresh(data, size, h, full, 0);
        same("full size", HWJPEGDecoder::decodeScaled(data, n, 0, 1), picture);
        HWJPEGDecoder::releaseSparePixels();
        same("full size in bands", HWJPEGDecoder::decodeScaled(data, n, 0, 4), picture);
        HWJPEGDecoder::releaseSparePixels();
        nextFileDecodesFresh("a full-size decode");
    }
    if (pixels <= kMaxReducedPixels) {
        // The preview and the thumbnails.
        for (const int longSide : {160, 1200}) {
            const QSize scaled = h.ok ? HWJPEGDecoder::scaledDecodeSize(h.width, h.height, longSide) : QSize();
            const int flags = TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT;
            const QImage picture = refused(h) || scaled.isEmpty() ? QImage() : fresh(data, size, h, scaled, flags);
            same("reduced", HWJPEGDecoder::decodeScaled(data, n, longSide), picture);
            same("to size", HWJPEGDecoder::decodeToSize(data, n, longSide),
                 picture.isNull() ? picture : HWJPEGDecoder::downsample(picture, longSide));
        }
        // Read from the file a piece at a time (libjpeg-turbo's row interface; DC only at 1/8).
        static const int fd = ::memfd_create("jpeg", MFD_CLOEXEC);
        FUZZ_CHECK(fd >= 0 && ::ftruncate(fd, 0) == 0 && (size == 0 || ::pwrite(fd, data, size, 0) == ssize_t(size)));
        // libjpeg-turbo's own reading, where a warning in the header stops nothing.
        const JpegReference::Header lh = JpegReference::header(data, size);
        const Header read{lh.ok, lh.width, lh.height,
                          lh.colorSpace == JCS_CMYK ? TJCS_CMYK : lh.colorSpace == JCS_YCCK ? TJCS_YCCK : TJCS_RGB};
        const int longSide = 160;
        const QSize scaled = read.ok ? HWJPEGDecoder::scaledDecodeSize(read.width, read.height, longSide) : QSize();
        QImage picture;
        if (!refused(read) && !scaled.isEmpty())
            picture = fresh(data, size, read, scaled, TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT);
        if (!picture.isNull()) picture = HWJPEGDecoder::downsample(picture, longSide);
        same("from the file", HWJPEGDecoder::decodeFileToSize(fd, 0, qint64(size), longSide), picture);
        nextFileDecodesFresh("a reduced decode");
    }
    HWJPEGDecoder::releaseSparePixels();
    return 0;
}
