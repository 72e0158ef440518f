// The previews a RAW conversion finds in a file's bytes (listed in its TIFF structure, or found by
// scanning for JPEG streams) and the ICC profile read from a preview's segments: every preview lies
// in the file as a whole JPEG stream of the size and shape it is listed with, and a preview decoded
// is the picture a fresh libjpeg-turbo decode makes of its bytes, or nothing when that fails. After
// every input a known picture decodes the same again.
#include "FuzzSupport.h"
#include "JpegReference.h"
#include "export/ConversionSources.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/LibjpegHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

using Candidate = ConversionSources::Candidate;

// Decodes tried up to these sizes: larger declared sizes cost the fuzzer seconds an input.
constexpr qint64 kMaxFullPixels = 2'000'000;
constexpr qint64 kMaxReducedPixels = 16'000'000;
constexpr int kReducedLongSide = 160;

// A fresh decode of the bytes at the size the conversion's decode made, as RGB888; null when it fails.
QImage fresh(const uchar* data, qsizetype length, QSize picture, QSize out) {
    const JpegReference::Rows rows = JpegReference::libjpegAtSize(
        data, size_t(length), picture.width(), picture.height(), out.width(), out.height(), TJFLAG_ACCURATEDCT);
    if (!rows.ok) return {};
    return QImage(rows.bgra.data(), out.width(), out.height(), out.width() * 4, QImage::Format_RGB32)
        .convertToFormat(QImage::Format_RGB888);
}

// Refusing is allowed (the conversion then asks LibRaw) unless `mustDecode`.
void sameAsFresh(const char* what, const uchar* data, qsizetype length, int minLongSide, bool mustDecode = false) {
    const QImage got = ConversionSources::decodeJPEG(data, length, minLongSide);
    if (got.isNull()) {
        if (mustDecode) FuzzSupport::fail("%s: no picture", what);
        return;
    }
    FUZZ_CHECK(got.format() == QImage::Format_RGB888 && got.colorSpace().isValid());
    // TurboJPEG read the header, so libjpeg-turbo reads it too.
    const JpegReference::Header h = JpegReference::header(data, size_t(length));
    FUZZ_CHECK(h.ok);
    const QSize picture(h.width, h.height);
    if (minLongSide > 0)
        FUZZ_CHECK(std::max(got.width(), got.height()) >= std::min(minLongSide, std::max(h.width, h.height)));
    const QImage expected = fresh(data, length, picture, got.size());
    if (expected.isNull())
        FuzzSupport::fail("%s: a %dx%d picture where a fresh decode fails", what, got.width(), got.height());
    for (int y = 0; y < got.height(); ++y)
        if (std::memcmp(got.constScanLine(y), expected.constScanLine(y), size_t(got.width()) * 3) != 0)
            FuzzSupport::fail("%s: row %d of %dx%d is not a fresh decode's", what, y, got.width(), got.height());
}

// A candidate is a whole stream inside the file, of the size its frame header gives and a shape a
// preview has.
void checkCandidate(const uchar* d, qsizetype n, const Candidate& c) {
    FUZZ_CHECK(c.start >= 0 && c.length > 4096 && c.start + c.length <= n);
    const uchar* s = d + c.start;
    FUZZ_CHECK(s[0] == 0xFF && s[1] == 0xD8 && s[c.length - 2] == 0xFF && s[c.length - 1] == 0xD9);
    const auto frame = JpegSegments::frameSize(s, c.length);
    FUZZ_CHECK(frame && *frame == c.size && c.size.width() > 0 && c.size.height() > 0);
    const int longSide = std::max(c.size.width(), c.size.height()), shortSide = std::min(c.size.width(), c.size.height());
    FUZZ_CHECK(longSide <= 4 * shortSide);
}

const std::vector<uint8_t>& knownBytes() {
    static const std::vector<uint8_t> bytes = [] {
        LibjpegHelpers::EncodeParams p;
        p.width = 70;
        p.height = 46;
        p.sampling[0][0] = 2;
        p.sampling[0][1] = 2;
        p.seed = 7;
        return LibjpegHelpers::encode(p);
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const uchar* d = data;
    const auto n = qsizetype(size);

    const QList<Candidate> scanned = RAWConversionService::scanEmbeddedJPEGs(d, n);
    for (qsizetype i = 0; i < scanned.size(); ++i) {
        checkCandidate(d, n, scanned[i]);
        // In file order, each found after the end of the one before.
        if (i > 0) FUZZ_CHECK(scanned[i].start >= scanned[i - 1].start + scanned[i - 1].length);
    }

    const QList<Candidate> all = ConversionSources::candidates(d, n);
    for (qsizetype i = 0; i < all.size(); ++i) {
        checkCandidate(d, n, all[i]);
        for (qsizetype k = 0; k < i; ++k) FUZZ_CHECK(all[k].start != all[i].start);
    }
    for (const Candidate& c : scanned)
        FUZZ_CHECK(std::any_of(all.begin(), all.end(), [&](const Candidate& a) { return a.start == c.start; }));

    const QList<Candidate> ordered = RAWConversionService::largestEmbeddedJPEGsFirst(d, n);
    FUZZ_CHECK(ordered.size() == all.size());
    for (qsizetype i = 1; i < ordered.size(); ++i)
        FUZZ_CHECK(qint64(ordered[i - 1].size.width()) * ordered[i - 1].size.height() >=
                   qint64(ordered[i].size.width()) * ordered[i].size.height());

    // The file itself as a JPEG (a camera JPEG converted), then each preview, as the conversion
    // decodes them.
    ConversionSources::iccColorSpace(d, n);
    if (const auto frame = JpegSegments::frameSize(d, n)) {
        const qint64 pixels = qint64(frame->width()) * frame->height();
        if (pixels <= kMaxFullPixels) sameAsFresh("the file at full size", d, n, 0);
        if (pixels <= kMaxReducedPixels) sameAsFresh("the file reduced", d, n, kReducedLongSide);
    }
    for (const Candidate& c : ordered.mid(0, 3)) {
        ConversionSources::iccColorSpace(d + c.start, c.length);
        const qint64 pixels = qint64(c.size.width()) * c.size.height();
        if (pixels <= kMaxFullPixels) sameAsFresh("a preview at full size", d + c.start, c.length, 0);
        if (pixels <= kMaxReducedPixels)
            sameAsFresh("a preview reduced", d + c.start, c.length, kReducedLongSide);
    }

    // What one file leaves behind in the decoder changes nothing for the next.
    const std::vector<uint8_t>& known = knownBytes();
    sameAsFresh("a known picture after the input", known.data(), qsizetype(known.size()), 0, true);
    return 0;
}
