#include <gtest/gtest.h>

#include "LibjpegHelpers.h"
#include "support/CameraJpeg.h"
#include "support/DamagedJpeg.h"
#include "support/Fixtures.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/JpegScanSplit.h"
#include "thumbnails/JpegSegments.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <tuple>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <turbojpeg.h>

#include <atomic>

TEST(HWJPEGDecoder, DecodesWithTheScalerAndKeepsTheStoredLayout) {
    ASSERT_TRUE(HWJPEGDecoder::hardwareAvailable());
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    spec.size = QSize(600, 400);
    spec.meta.orientation = 6;
    const QString path = dir.filePath("turned.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));

    const QImage small = HWJPEGDecoder::decode(path, 40.0);
    EXPECT_EQ(small.size(), QSize(40, 26));  // truncated, stored layout (not turned)
    const QImage full = HWJPEGDecoder::decode(path);
    EXPECT_EQ(full.size(), QSize(600, 400));
    EXPECT_EQ(HWJPEGDecoder::decode(path, 900.0).size(), QSize(600, 400));

    // The software path applies the orientation.
    const QImage soft = HWJPEGDecoder::decodeSoftware(path, 40.0);
    EXPECT_EQ(soft.size(), QSize(26, 40));
}

TEST(HWJPEGDecoder, FallsBackOrFailsCleanly) {
    QTemporaryDir dir;
    // Not a JPEG: decoded by the software reader from the bytes already read.
    const QString png = dir.filePath("x.jpg");
    QImage img(50, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png, "PNG"));
    EXPECT_EQ(HWJPEGDecoder::decode(png, 25.0).size(), QSize(25, 10));

    EXPECT_TRUE(HWJPEGDecoder::decode(dir.filePath("missing.jpg")).isNull());
    const QString junk = dir.filePath("junk.jpg");
    ASSERT_TRUE(Fixtures::writeText(junk, QByteArray(200, 'z')));
    EXPECT_TRUE(HWJPEGDecoder::decode(junk, 100.0).isNull());

    // Cut before the frame header: nothing from the scaler, nothing partial.
    const QByteArray jpeg = Fixtures::encodeJpeg(Fixtures::makeImage({64, 48}, Fixtures::Content::gradient));
    EXPECT_TRUE(HWJPEGDecoder::decodeScaled(reinterpret_cast<const uchar*>(jpeg.constData()), 20, 0)
                    .isNull());
}

// A 200-byte JPEG that declares 65000 × 65000 used to cost a 66-megapixel (264 MB) intermediate
// for every thumbnail. Reduced decodes now refuse anything over their budget; a full-size decode
// is made at the largest scale within the full-size budget.
TEST(HWJPEGDecoder, DecodesStayWithinThePixelBudget) {
    const QByteArray huge = Fixtures::jpegDeclaringSize({65000, 65000});
    ASSERT_FALSE(huge.isEmpty());
    ASSERT_LT(huge.size(), 1024);
    const auto* d = reinterpret_cast<const uchar*>(huge.constData());
    for (int want : {160, 300, 1024}) {
        SCOPED_TRACE(want);
        EXPECT_TRUE(HWJPEGDecoder::decodeScaled(d, huge.size(), want).isNull());
        EXPECT_TRUE(HWJPEGDecoder::decodeToSize(d, huge.size(), want).isNull());
        EXPECT_TRUE(HWJPEGDecoder::decodeSoftware(huge, double(want)).isNull());
    }
    EXPECT_EQ(HWJPEGDecoder::fullDecodeSize(65000, 65000), QSize(8125, 8125));
    const QByteArray large = Fixtures::jpegDeclaringSize({44000, 44000});
    const QImage full =
        HWJPEGDecoder::decodeScaled(reinterpret_cast<const uchar*>(large.constData()), large.size(), 0);
    EXPECT_EQ(full.size(), QSize(5500, 5500));  // 1/4 would be 121 MP

    // Camera-sized files keep their DCT-scaled decodes: a 100 MP frame for a 5K screen, and in full.
    const QByteArray camera = Fixtures::jpegDeclaringSize({11648, 8736});
    const auto* c = reinterpret_cast<const uchar*>(camera.constData());
    EXPECT_EQ(HWJPEGDecoder::scaledDecodeSize(11648, 8736, 5120), QSize(5824, 4368));
    EXPECT_EQ(HWJPEGDecoder::decodeScaled(c, camera.size(), 300).size(), QSize(1456, 1092));
    EXPECT_EQ(HWJPEGDecoder::fullDecodeSize(11648, 8736), QSize(11648, 8736));
    EXPECT_EQ(HWJPEGDecoder::fullDecodeSize(14204, 10652), QSize(12429, 9321));  // 151 MP: 7/8
}

TEST(HWJPEGDecoder, DownsampleTruncates) {
    QImage img(6000, 4000, QImage::Format_RGB32);
    img.fill(Qt::gray);
    EXPECT_EQ(HWJPEGDecoder::downsample(img, 400).size(), QSize(400, 266));
    EXPECT_EQ(HWJPEGDecoder::downsample(img, 6000).size(), QSize(6000, 4000));
}

TEST(NASOptimizedReader, PartialReads) {
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.dng");
    ASSERT_TRUE(Fixtures::writeText(empty, {}));
    EXPECT_FALSE(NASOptimizedReader::readPartialFile(empty, 100));
    const QString small = dir.filePath("small.dng");
    ASSERT_TRUE(Fixtures::writeText(small, "0123456789"));
    EXPECT_EQ(NASOptimizedReader::readPartialFile(small, 100), QByteArray("0123456789"));
    EXPECT_EQ(NASOptimizedReader::readPartialFile(small, 4), QByteArray("0123"));
    EXPECT_FALSE(NASOptimizedReader::readPartialFile(dir.filePath("none"), 4));

    Fixtures::RawSpec raw;
    raw.previewSize = QSize(300, 200);
    raw.previewContent = Fixtures::Content::noise;  // large enough to count as a preview
    raw.meta.orientation = 8;
    const QString dng = dir.filePath("r.dng");
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    const QImage thumb = NASOptimizedReader::extractRAWThumbnail(dng, 100);
    EXPECT_EQ(thumb.size(), QSize(66, 100));  // found in the head, turned by the orientation
}

// A stream cut by restart markers decodes in bands on several threads into the same image as one
// decode on one thread, whatever the subsampling, the scale and where the intervals fall. A
// full-size 4:2:0 decode (smooth chroma across band edges) is left whole.
TEST(HWJPEGDecoder, BandedDecodeOfRestartIntervalsMatchesTheWholeDecode) {
    const QImage picture = Fixtures::makeImage({1712, 1136}, Fixtures::Content::noise);
    struct Case {
        int rows, mcus;
        bool s420;
        int maxPixel;  // 0: full size
        bool banded;
    };
    const Case cases[] = {{1, 0, false, 900, true}, {1, 0, true, 900, true}, {3, 0, false, 0, true},
                          {3, 0, true, 0, false},   {0, 37, false, 0, true}, {0, 37, true, 1100, true}};
    for (const Case& c : cases) {
        const QByteArray jpeg = Fixtures::encodeJpegWithRestarts(picture, 90, c.rows, c.s420, c.mcus);
        const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
        const QImage one = c.maxPixel ? HWJPEGDecoder::decodeToSize(d, jpeg.size(), c.maxPixel, 1)
                                      : HWJPEGDecoder::decodeScaled(d, jpeg.size(), 0, 1);
        bool banded = false;
        const QImage bands = c.maxPixel ? HWJPEGDecoder::decodeToSize(d, jpeg.size(), c.maxPixel, 8, &banded)
                                        : HWJPEGDecoder::decodeScaled(d, jpeg.size(), 0, 8, &banded);
        ASSERT_FALSE(one.isNull());
        EXPECT_EQ(banded, c.banded) << c.rows << " " << c.mcus << " " << c.s420;
        EXPECT_EQ(bands, one) << c.rows << " " << c.mcus << " " << c.s420;
    }
}

// With restart markers out of sequence the stream is decoded whole.
TEST(HWJPEGDecoder, StreamsThatCannotBeCutDecodeWhole) {
    const QImage picture = Fixtures::makeImage({1600, 1200}, Fixtures::Content::gradient);
    QByteArray shuffled = Fixtures::encodeJpegWithRestarts(picture, 90, 1);
    const auto* d = reinterpret_cast<const uchar*>(shuffled.constData());
    const auto r = JpegSegments::restartIntervals(d, shuffled.size());
    ASSERT_TRUE(r);
    shuffled[r->starts[2] - 1] = char(0xD7);
    bool banded = true;
    const QImage img = HWJPEGDecoder::decodeScaled(reinterpret_cast<const uchar*>(shuffled.constData()),
                                                   shuffled.size(), 0, 8, &banded);
    EXPECT_EQ(img.size(), QSize(1600, 1200));
    EXPECT_FALSE(banded);
}

namespace {

QByteArray encodeWith(const QImage& picture, int subsampling) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    QByteArray bytes;
    if (tjCompress2(h, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), TJPF_BGRX, &out, &size,
                    subsampling, 92, 0) == 0)
        bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(h);
    return bytes;
}

}  // namespace

// A full-size decode its caller may give up on goes a few rows at a time: the same pixels as
// TurboJPEG's decode in one piece, whatever the chroma layout and also for data that ends early; it
// stops, with no image, once the caller gives up.
TEST(HWJPEGDecoder, AFullDecodeThatCanBeGivenUpOnHasTheSamePixels) {
    const QImage picture = Fixtures::makeImage({1000, 700}, Fixtures::Content::noise);
    for (const int subsampling : {TJSAMP_444, TJSAMP_422, TJSAMP_420}) {
        const QByteArray whole = encodeWith(picture, subsampling);
        ASSERT_FALSE(whole.isEmpty());
        for (const QByteArray& jpeg : {whole, whole.left(whole.size() * 2 / 3)}) {
            const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
            const QImage one = HWJPEGDecoder::decodeScaled(d, jpeg.size(), 0);
            const bool cut = HWJPEGDecoder::lastDecodeWasCut();
            int asked = 0;
            QImage rows;
            {
                const HWJPEGDecoder::CancelScope scope([&] { return ++asked < 0; });
                rows = HWJPEGDecoder::decodeScaled(d, jpeg.size(), 0);
            }
            ASSERT_FALSE(one.isNull()) << subsampling;
            EXPECT_GT(asked, 5) << subsampling;
            EXPECT_EQ(rows, one) << subsampling << " " << jpeg.size();
            EXPECT_EQ(HWJPEGDecoder::lastDecodeWasCut(), cut) << subsampling << " " << jpeg.size();
            EXPECT_FALSE(HWJPEGDecoder::lastDecodeWasCancelled());
        }
    }
    const QByteArray jpeg = encodeWith(picture, TJSAMP_422);
    int asked = 0;
    const HWJPEGDecoder::CancelScope scope([&] { return ++asked > 3; });
    EXPECT_TRUE(HWJPEGDecoder::decodeScaled(reinterpret_cast<const uchar*>(jpeg.constData()), jpeg.size(), 0).isNull());
    EXPECT_TRUE(HWJPEGDecoder::lastDecodeWasCancelled());
    EXPECT_EQ(asked, 4);
    // Decoded in bands, the bands on other threads stop too.
    std::atomic<int> askedInBands{0};
    const HWJPEGDecoder::CancelScope inBands([&] { return ++askedInBands > 3; });
    EXPECT_TRUE(HWJPEGDecoder::decodeScaled(reinterpret_cast<const uchar*>(jpeg.constData()), jpeg.size(), 0, 8).isNull());
    EXPECT_TRUE(HWJPEGDecoder::lastDecodeWasCancelled());
}

// A full-size picture's pixels go to the next full-size decode once the picture is gone, never while
// it is still shown; the picture decoded over them is its own whatever they held, also where its data
// ends early, whole, in bands or a few rows at a time.
TEST(HWJPEGDecoder, AFullDecodeOverAnEarlierPicturesPixelsShowsOnlyItsOwn) {
    const QByteArray noise = encodeWith(Fixtures::makeImage({1000, 700}, Fixtures::Content::noise), TJSAMP_422);
    const QByteArray gradient = encodeWith(Fixtures::makeImage({1000, 700}, Fixtures::Content::gradient), TJSAMP_444);
    ASSERT_FALSE(noise.isEmpty());
    ASSERT_FALSE(gradient.isEmpty());
    enum class Way { whole, bands, rows };
    auto full = [](const QByteArray& jpeg, Way way) {
        const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
        if (way != Way::rows) return HWJPEGDecoder::decodeScaled(d, jpeg.size(), 0, way == Way::bands ? 8 : 1);
        const HWJPEGDecoder::CancelScope scope([] { return false; });
        return HWJPEGDecoder::decodeScaled(d, jpeg.size(), 0);
    };

    QImage shown = full(noise, Way::whole);
    const QImage shownBefore = shown.copy();
    const QImage next = full(gradient, Way::whole);
    EXPECT_NE(next.constBits(), shown.constBits());
    EXPECT_TRUE(shown == shownBefore);

    for (const QByteArray& jpeg : {noise, noise.left(noise.size() * 2 / 3)}) {
        for (const Way way : {Way::whole, Way::bands, Way::rows}) {
            // The same stream over pixels of two other pictures.
            QImage results[2];
            for (int k = 0; k < 2; ++k) {
                const uchar* earlier = nullptr;
                {
                    const QImage before = full(k == 0 ? gradient : noise, Way::whole);
                    ASSERT_FALSE(before.isNull());
                    earlier = before.constBits();
                }
                results[k] = full(jpeg, way);
                ASSERT_EQ(results[k].size(), QSize(1000, 700)) << jpeg.size() << " " << int(way);
                EXPECT_EQ(results[k].constBits(), earlier) << "the pixels let go are used again";
                if (k == 0) results[0] = results[0].copy();
            }
            EXPECT_TRUE(results[0] == results[1]) << jpeg.size() << " " << int(way);
        }
    }
    HWJPEGDecoder::releaseSparePixels();
}

// Without restart markers a full-size decode is still made in bands once a parse in pieces has found
// where each MCU row begins: the same pixels as one decode on one thread, for every chroma layout,
// grey, tables the encoder fitted to the picture, codes longer than any lookup, and odd sizes. Data
// that ends early or is damaged is decoded as before, whole where the parse does not vouch for it.
TEST(HWJPEGDecoder, AFullDecodeWithoutRestartMarkersIsSplitIntoBandsWithTheSamePixels) {
    struct Case {
        const char* name;
        LibjpegHelpers::EncodeParams p;
        bool banded;
    };
    auto params = [](int w, int h, int components, std::initializer_list<std::pair<int, int>> sampling) {
        LibjpegHelpers::EncodeParams p;
        p.width = w;
        p.height = h;
        p.components = components;
        p.quality = 95;
        int c = 0;
        for (const auto& [hs, vs] : sampling) {
            p.sampling[c][0] = hs;
            p.sampling[c][1] = vs;
            ++c;
        }
        p.seed = unsigned(w + h + components);
        return p;
    };
    std::vector<Case> cases = {
        {"444", params(1712, 1136, 3, {{1, 1}, {1, 1}, {1, 1}}), true},
        {"422", params(1712, 1136, 3, {{2, 1}, {1, 1}, {1, 1}}), true},
        {"420 odd size", params(1711, 1133, 3, {{2, 2}, {1, 1}, {1, 1}}), true},
        {"440", params(1200, 1500, 3, {{1, 2}, {1, 1}, {1, 1}}), true},
        {"grey", params(2400, 1601, 1, {{1, 1}}), true},
    };
    cases.push_back({"420 fitted tables", params(1712, 1136, 3, {{2, 2}, {1, 1}, {1, 1}}), true});
    cases.back().p.optimize = true;
    cases.push_back({"444 long codes", params(1400, 900, 3, {{1, 1}, {1, 1}, {1, 1}}), true});
    cases.back().p.longCodes = true;
    cases.push_back({"RGB", params(1300, 1000, 3, {{1, 1}, {1, 1}, {1, 1}}), true});
    cases.back().p.rgb = true;
    for (const Case& c : cases) {
        const std::vector<uint8_t> jpeg = LibjpegHelpers::encode(c.p);
        ASSERT_FALSE(jpeg.empty()) << c.name;
        const QImage one = HWJPEGDecoder::decodeScaled(jpeg.data(), qsizetype(jpeg.size()), 0, 1);
        ASSERT_EQ(one.size(), QSize(c.p.width, c.p.height)) << c.name;
        bool banded = false;
        const QImage bands = HWJPEGDecoder::decodeScaled(jpeg.data(), qsizetype(jpeg.size()), 0, 8, &banded);
        EXPECT_EQ(banded, c.banded) << c.name;
        EXPECT_TRUE(bands == one) << c.name;
        EXPECT_FALSE(HWJPEGDecoder::lastDecodeWasCut()) << c.name;
    }

    // Cut short, damaged in the middle, followed by bytes that are no end marker.
    const std::vector<uint8_t> whole = LibjpegHelpers::encode(cases[1].p);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + qsizetype(whole.size() * 2 / 3));
    std::vector<uint8_t> damaged = whole;
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 40; i += 7) damaged[i] = uint8_t(damaged[i] ^ 0x5A);
    std::vector<uint8_t> trailing(whole.begin(), whole.end() - 2);
    trailing.insert(trailing.end(), {0x12, 0x34, 0xFF, 0xD9});
    for (const auto* jpeg : {&cut, &damaged, &trailing}) {
        const QImage one = HWJPEGDecoder::decodeScaled(jpeg->data(), qsizetype(jpeg->size()), 0, 1);
        const bool oneCut = HWJPEGDecoder::lastDecodeWasCut();
        const QImage bands = HWJPEGDecoder::decodeScaled(jpeg->data(), qsizetype(jpeg->size()), 0, 8);
        EXPECT_TRUE(bands == one) << jpeg->size();
        EXPECT_EQ(HWJPEGDecoder::lastDecodeWasCut(), oneCut) << jpeg->size();
    }
}

// However the scan is cut into pieces, the pieces join where a parse from the start would be: every
// band written from a plan made in pieces is the band written from a plan made in one.
TEST(JpegScanSplit, PiecesJoinWhereOneParseWouldBe) {
    LibjpegHelpers::EncodeParams p;
    p.width = 2000;
    p.height = 1400;
    p.quality = 92;
    p.sampling[0][0] = 2;
    const std::vector<uint8_t> jpeg = LibjpegHelpers::encode(p);
    const JpegScanSplit::Parallel inTurn = [](int count, const std::function<void(int)>& task) {
        for (int i = 0; i < count; ++i) task(i);
    };
    const auto one = JpegScanSplit::plan(jpeg.data(), qsizetype(jpeg.size()), 1, inTurn);
    ASSERT_TRUE(one);
    for (const int pieces : {2, 5, 16}) {
        const auto split = JpegScanSplit::plan(jpeg.data(), qsizetype(jpeg.size()), pieces, inTurn);
        ASSERT_TRUE(split) << pieces;
        const int rows = one->mcuRows();
        for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 3}, {1, 2}, {17, 40}, {rows / 2, rows}}) {
            int leadOne = -1, leadSplit = -1;
            EXPECT_EQ(one->band(from, to, &leadOne), split->band(from, to, &leadSplit)) << pieces << " " << from;
            EXPECT_EQ(leadOne, from > 0 ? 1 : 0);
            EXPECT_EQ(leadSplit, leadOne);
        }
    }
}

namespace {

const uchar* ucharsOf(const QByteArray& b) { return reinterpret_cast<const uchar*>(b.constData()); }

QByteArray bytesOf(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The roads a JPEG's pixels take through the decoder, each over the buffers it keeps for the next
// decode: a full-size picture whole and in bands, a screen image, a thumbnail, an export's RGB
// decode (which says nothing of a cut).
struct Road {
    const char* name;
    std::function<QImage(const QByteArray&)> decode;
    bool saysCut = true;
};

std::vector<Road> roads() {
    auto exportTarget = std::make_shared<QImage>();
    return {
        {"full size", [](const QByteArray& b) { return HWJPEGDecoder::decodeScaled(ucharsOf(b), b.size(), 0, 1); }},
        {"full size, in bands",
         [](const QByteArray& b) { return HWJPEGDecoder::decodeScaled(ucharsOf(b), b.size(), 0, 8); }},
        {"screen", [](const QByteArray& b) { return HWJPEGDecoder::decodeToSize(ucharsOf(b), b.size(), 700, 8); }},
        {"thumbnail", [](const QByteArray& b) { return HWJPEGDecoder::decodeScaled(ucharsOf(b), b.size(), 300); }},
        {"export", [exportTarget](const QByteArray& b) {
             const auto header = HWJPEGDecoder::readHeader(ucharsOf(b), b.size());
             if (!header) return QImage();
             if (exportTarget->size() != header->size)
                 *exportTarget = QImage(header->size, QImage::Format_RGB888);
             const auto result = HWJPEGDecoder::decodeInto(ucharsOf(b), b.size(), *header, header->size,
                                                           exportTarget->bits(), exportTarget->bytesPerLine(),
                                                           TJPF_RGB, TJFLAG_ACCURATEDCT);
             return result == HWJPEGDecoder::Decoded::failed ? QImage() : exportTarget->copy();
         },
         false},
    };
}

}  // namespace

// A JPEG on which libjpeg first warns and then fails came back as the picture decoded before it:
// TurboJPEG reports such a failure as a warning, and the decode handed back its reused buffer
// without a row of its own. On every road it now gives no picture, and the photo after it decodes
// as before. A stream that only warns still gives its picture, marked cut where data is missing.
TEST(HWJPEGDecoder, AStreamThatFailsAfterAWarningGivesNoPictureOnAnyRoad) {
    const QByteArray good = Fixtures::encodeJpeg(Fixtures::makeImage({1200, 900}, Fixtures::Content::noise));
    const QByteArray damaged =
        Fixtures::jpegFailingAfterAWarning(Fixtures::makeImage({1200, 900}, Fixtures::Content::gradient));
    ASSERT_FALSE(damaged.isEmpty());
    ASSERT_FALSE(LibjpegHelpers::decodeEighth(ucharsOf(damaged), size_t(damaged.size())).ok);
    // Bytes between the picture and its end marker: a warning on a whole picture.
    const QByteArray padded = good.left(good.size() - 2) + QByteArray::fromHex("1234FFD9");
    const QByteArray cut = good.left(good.size() * 2 / 3);
    for (const Road& road : roads()) {
        const QImage before = road.decode(good).copy();
        ASSERT_FALSE(before.isNull()) << road.name;
        EXPECT_TRUE(road.decode(damaged).isNull()) << road.name;
        EXPECT_TRUE(road.decode(good) == before) << road.name;
        EXPECT_TRUE(road.decode(padded) == before) << road.name;
        EXPECT_FALSE(road.saysCut && HWJPEGDecoder::lastDecodeWasCut()) << road.name;
        road.decode(good);
        const QImage cutImage = road.decode(cut);
        ASSERT_FALSE(cutImage.isNull()) << road.name;
        EXPECT_TRUE(!road.saysCut || HWJPEGDecoder::lastDecodeWasCut()) << road.name;
        // The rows the data held are the photo's; the rest is libjpeg's grey, not the photo again.
        const int y = cutImage.height() / 4, lastRow = cutImage.height() - 1;
        EXPECT_EQ(cutImage.copy(0, y, cutImage.width(), 1), before.copy(0, y, before.width(), 1)) << road.name;
        EXPECT_NE(cutImage.copy(0, lastRow, cutImage.width(), 1), before.copy(0, lastRow, before.width(), 1))
            << road.name;
    }
}

// One JPEG whose Huffman table cannot be used left its thread's decoder unable to read a header
// again: every photo after it on that thread failed. It now fails alone.
TEST(HWJPEGDecoder, AStreamWithABogusHuffmanTableFailsAlone) {
    const QByteArray good = Fixtures::encodeJpeg(Fixtures::makeImage({1200, 900}, Fixtures::Content::noise));
    const QByteArray bogus = Fixtures::withBogusHuffmanTable(good);
    ASSERT_FALSE(bogus.isEmpty());
    for (const Road& road : roads()) {
        const QImage before = road.decode(good).copy();
        ASSERT_FALSE(before.isNull()) << road.name;
        EXPECT_TRUE(road.decode(bogus).isNull()) << road.name;
        EXPECT_TRUE(road.decode(good) == before) << road.name;
    }
    EXPECT_FALSE(HWJPEGDecoder::readHeader(ucharsOf(bogus), bogus.size()));
    EXPECT_EQ(HWJPEGDecoder::readHeader(ucharsOf(good), good.size())->size, QSize(1200, 900));
}

// A stream that leaves its Huffman tables out (Motion-JPEG frames; libjpeg then takes the standard
// ones) was decoded with the tables of the stream decoded before it on the same thread: rows of
// noise, then grey. One without quantisation tables, which libjpeg refuses, was decoded all the
// same. Right after a stream with tables of its own making, each now decodes as on a fresh decoder,
// whole or in bands on other threads.
TEST(HWJPEGDecoder, AStreamWithoutItsTablesDecodesAsOnAFreshDecoder) {
    LibjpegHelpers::EncodeParams p;
    p.width = 1712;
    p.height = 1136;
    p.quality = 90;
    p.sampling[0][0] = 2;
    p.restartInterval = 107;  // one MCU row
    const QByteArray standard = bytesOf(LibjpegHelpers::encode(p));
    LibjpegHelpers::EncodeParams q = p;
    q.optimize = true;
    q.quality = 60;
    q.seed = 9;
    const QByteArray fitted = bytesOf(LibjpegHelpers::encode(q));
    const QByteArray noHuffman = Fixtures::withoutSegments(standard, 0xC4);
    const QByteArray noQuant = Fixtures::withoutSegments(standard, 0xDB);
    ASSERT_LT(noHuffman.size(), standard.size());
    ASSERT_LT(noQuant.size(), standard.size());
    ASSERT_FALSE(LibjpegHelpers::decodeEighth(ucharsOf(noQuant), size_t(noQuant.size())).ok);
    for (const Road& road : roads()) {
        const QImage expected = road.decode(standard).copy();
        ASSERT_FALSE(expected.isNull()) << road.name;
        ASSERT_FALSE(road.decode(fitted).isNull()) << road.name;
        EXPECT_TRUE(road.decode(noHuffman) == expected) << road.name;
        ASSERT_FALSE(road.decode(fitted).isNull()) << road.name;
        EXPECT_TRUE(road.decode(noQuant).isNull()) << road.name;
    }
}

// A 600-byte progressive stream declaring 8000 × 8000 had the decoder keep a whole picture's
// coefficients (190 MB) through a minute of decoding, and over a gigabyte at 20000 × 20000: a
// folder holding one brought the application to 1.4 GB while it made thumbnails. What a stream
// keeps for them is now bounded by what its bytes can fill: the small one is refused on every
// road, Qt's reader's too, where a real picture of that size and of one flat colour, a few
// hundred times the bytes, decodes.
TEST(HWJPEGDecoder, AProgressiveStreamKeepsNoMoreForItsPictureThanItsBytesCanFill) {
    const auto progressive = [](const QImage& picture) {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        tjhandle h = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        QByteArray bytes;
        if (tjCompress2(h, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), TJPF_BGRX, &out,
                        &size, TJSAMP_444, 90, TJFLAG_PROGRESSIVE) == 0)
            bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
        tjFree(out);
        tjDestroy(h);
        return bytes;
    };
    const QSize declared(4400, 3300);
    const QByteArray real = progressive(Fixtures::makeImage(declared, Fixtures::Content::solid));
    QByteArray small = progressive(Fixtures::makeImage({16, 16}, Fixtures::Content::solid));
    const qsizetype sof = small.indexOf(QByteArray::fromHex("FFC2"));
    ASSERT_GT(sof, 0);
    small.replace(sof + 5, 4, QByteArray::fromHex("0CE41130"));
    ASSERT_LT(small.size(), 1024);
    // Three components of 550 × 413 blocks, 128 bytes each.
    ASSERT_EQ(JpegSegments::wholePictureBytes(ucharsOf(small), small.size()), 3LL * 550 * 413 * 128);
    ASSERT_EQ(JpegSegments::wholePictureBytes(ucharsOf(real), real.size()), 3LL * 550 * 413 * 128);
    for (const Road& road : roads()) EXPECT_TRUE(road.decode(small).isNull()) << road.name;
    EXPECT_FALSE(HWJPEGDecoder::decodeScaled(ucharsOf(real), real.size(), 300).isNull());
    EXPECT_TRUE(HWJPEGDecoder::decodeSoftware(small, 300.0).isNull());
    EXPECT_FALSE(HWJPEGDecoder::decodeSoftware(real, 300.0).isNull());
    QTemporaryDir dir;
    for (const auto& [name, bytes, decodes] : {std::tuple{"small.jpg", small, false}, {"real.jpg", real, true}}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(Fixtures::writeText(path, bytes));
        EXPECT_EQ(!HWJPEGDecoder::decodeFileToSize(path, 300).isNull(), decodes) << name;
        EXPECT_EQ(!HWJPEGDecoder::decodeSoftware(path, 300.0).isNull(), decodes) << name;
    }
}

namespace {

// Runs `work` in a child process whose address space may grow by `headroom` bytes at most; true
// when the work returned (an allocation that fails where nothing handles it ends the child).
bool returnsWithin(qint64 headroom, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        if (pages <= 0) ::_exit(2);
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
        const rlimit l{limit, limit};
        if (::setrlimit(RLIMIT_AS, &l) != 0) ::_exit(3);
        work();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A 300-byte stream declaring 65500 × 65500 made the parse in pieces reserve a record for every
// MCU its header declares (1.8 GB), and a restart interval reader one for every interval; where
// the memory was not there the process ended. What they keep is now bounded by the bytes: with
// 32 MB of address space to spare, each returns.
TEST(JpegScanSplit, AHeaderDeclaringAHugePictureCostsOnlyWhatItsBytesHold) {
    const QByteArray huge = Fixtures::jpegDeclaringSize({65500, 65500});
    ASSERT_LT(huge.size(), 1024);
    QByteArray intervals = Fixtures::encodeJpegWithRestarts(Fixtures::makeImage({16, 16}, Fixtures::Content::solid),
                                                            50, 0, false, 4);
    const qsizetype sof = intervals.indexOf(QByteArray::fromHex("FFC0"));
    ASSERT_GT(sof, 0);
    intervals.replace(sof + 5, 4, QByteArray::fromHex("FFDCFFDC"));
    ASSERT_LT(intervals.size(), 1024);
    const JpegScanSplit::Parallel inTurn = [](int count, const std::function<void(int)>& task) {
        for (int i = 0; i < count; ++i) task(i);
    };
    EXPECT_TRUE(returnsWithin(32 << 20, [&] { JpegScanSplit::plan(ucharsOf(huge), huge.size(), 8, inTurn); }));
    EXPECT_TRUE(returnsWithin(32 << 20, [&] { JpegSegments::restartIntervals(ucharsOf(intervals), intervals.size()); }));
    EXPECT_FALSE(JpegScanSplit::plan(ucharsOf(huge), huge.size(), 8, inTurn));
    EXPECT_FALSE(JpegSegments::restartIntervals(ucharsOf(intervals), intervals.size()));
}
