#include <gtest/gtest.h>

#include "support/CameraJpeg.h"
#include "support/Fixtures.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/JpegSegments.h"

#include <QFile>
#include <QTemporaryDir>

#include <turbojpeg.h>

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

// Without restart markers, or with markers out of sequence, the stream is decoded whole.
TEST(HWJPEGDecoder, StreamsThatCannotBeCutDecodeWhole) {
    const QImage picture = Fixtures::makeImage({1600, 1200}, Fixtures::Content::gradient);
    QByteArray shuffled = Fixtures::encodeJpegWithRestarts(picture, 90, 1);
    const auto* d = reinterpret_cast<const uchar*>(shuffled.constData());
    const auto r = JpegSegments::restartIntervals(d, shuffled.size());
    ASSERT_TRUE(r);
    shuffled[r->starts[2] - 1] = char(0xD7);
    for (const QByteArray& jpeg : {Fixtures::encodeJpegWithRestarts(picture, 90, 0), shuffled}) {
        bool banded = true;
        const QImage img = HWJPEGDecoder::decodeScaled(reinterpret_cast<const uchar*>(jpeg.constData()), jpeg.size(),
                                                       0, 8, &banded);
        EXPECT_EQ(img.size(), QSize(1600, 1200));
        EXPECT_FALSE(banded);
    }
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
}
