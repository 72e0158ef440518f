#include <gtest/gtest.h>

#include "LibjpegHelpers.h"
#include "support/CameraJpeg.h"
#include "support/DamagedJpeg.h"
#include "support/Fixtures.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

namespace {

const uchar* bytesOf(const QByteArray& b) { return reinterpret_cast<const uchar*>(b.constData()); }

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(JpegSegments, FrameSizeWalk) {
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<QSize> expected;
    };
    // SOF0 with height 0x0010 and width 0x0020.
    const QByteArray sof = hex("FFC0001108001000200301220002110103110100");
    const Case cases[] = {
        {"baseline", hex("FFD8") + sof, QSize(32, 16)},
        {"progressive", hex("FFD8FFC2001108001000200301220002110103110100"), QSize(32, 16)},
        {"after APP0", hex("FFD8FFE000044A46") + sof, QSize(32, 16)},
        {"stray bytes skipped", hex("FFD8FFE000044A46000000") + sof, QSize(32, 16)},
        {"DHT is not a frame", hex("FFD8FFC40004AAAA") + sof, QSize(32, 16)},
        {"segment length 0", hex("FFD8FFE00000") + sof, std::nullopt},
        {"segment length 1", hex("FFD8FFE00001") + sof, std::nullopt},
        {"SOF too close to the end", hex("FFD8FFC000110800100020"), std::nullopt},
        {"not a JPEG", hex("89504E470D0A1A0A"), std::nullopt},
        {"two bytes", hex("FFD8"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(JpegSegments::frameSize(c.data), c.expected) << c.name;
}

TEST(JpegSegments, CompleteRangeStepsOverANestedThumbnail) {
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    spec.size = QSize(400, 300);
    spec.content = Fixtures::Content::noise;
    spec.meta.thumbnail = QSize(160, 120);
    spec.meta.orientation = 1;
    const QString path = dir.filePath("a.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
    const QByteArray jpeg = readAll(path);
    const auto exif = JpegSegments::readExif(bytesOf(jpeg), jpeg.size());
    ASSERT_TRUE(exif && exif->thumbnail);
    // The first FF D9 in the file closes the nested EXIF thumbnail, not the photo.
    const qsizetype firstEnd = jpeg.indexOf(hex("FFD9"));
    ASSERT_LT(firstEnd, exif->thumbnail->end());

    // The photo embedded at an offset inside other bytes, as in a RAW file.
    const QByteArray junk(5000, '\x11');
    const QByteArray container = junk + jpeg + junk;
    const auto range = JpegSegments::completeRange(bytesOf(container), container.size(), junk.size(), 1500000);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, junk.size());
    EXPECT_EQ(range->length, jpeg.size());

    // The nested thumbnail on its own is a complete stream too.
    const auto nested = JpegSegments::completeRange(bytesOf(jpeg), jpeg.size(),
                                                    exif->thumbnail->start, 1500000);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->length, exif->thumbnail->length);

    // An end beyond maxLength, no SOI at the start, or a stream cut short give nothing.
    EXPECT_FALSE(JpegSegments::completeRange(bytesOf(container), container.size(), junk.size(), jpeg.size() - 1));
    EXPECT_FALSE(JpegSegments::completeRange(bytesOf(container), container.size(), 10, 1500000));
    EXPECT_FALSE(JpegSegments::completeRange(bytesOf(jpeg), jpeg.size() - 2, 0, 1500000));
    EXPECT_FALSE(JpegSegments::completeRange(bytesOf(container), container.size(), -1, 1500000));
}

TEST(JpegSegments, ExifFacts) {
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    spec.size = QSize(120, 80);
    spec.meta.orientation = 6;
    spec.meta.thumbnail = QSize(96, 64);
    spec.meta.exif = {{"Exif.Photo.PixelXDimension", "120"}, {"Exif.Photo.PixelYDimension", "80"}};
    ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath("o.jpg"), spec));
    const QByteArray jpeg = readAll(dir.filePath("o.jpg"));
    const auto facts = JpegSegments::readExif(bytesOf(jpeg), jpeg.size());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->orientation, 6);
    EXPECT_EQ(facts->pixelSize, QSize(120, 80));
    ASSERT_TRUE(facts->thumbnail);
    EXPECT_EQ(JpegSegments::frameSize(bytesOf(jpeg) + facts->thumbnail->start,
                                      facts->thumbnail->length),
              QSize(96, 64));

    // A block whose thumbnail pointer runs past the data is read without a thumbnail.
    const auto cut = JpegSegments::readExif(bytesOf(jpeg), facts->thumbnail->start + 10);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->thumbnail);
    EXPECT_FALSE(JpegSegments::readExif(bytesOf(jpeg), 3));
}

TEST(ParallelFFD8Scanner, FindsMarkersInOrder) {
    auto buffer = [](qsizetype size, std::initializer_list<qsizetype> at) {
        QByteArray b(size, '\0');
        for (qsizetype p : at) {
            b[p] = char(0xFF);
            b[p + 1] = char(0xD8);
        }
        return b;
    };
    struct Case {
        const char* name;
        QByteArray data;
        int max;
        QVector<qsizetype> expected;
    };
    const qsizetype big = 8 * 1024 * 1024 + 3;  // several chunks
    const int chunks = std::clamp(QThread::idealThreadCount(), 1, 8);
    const qsizetype boundary = big / chunks;
    const Case cases[] = {
        {"two bytes", hex("FFD8"), 8, {}},
        {"first n", buffer(6000, {0, 1000, 5000}), 2, {0, 1000}},
        {"all", buffer(6000, {0, 1000, 5000}), 8, {0, 1000, 5000}},
        {"pair at the very end", buffer(100, {98}), 8, {98}},
        {"FF FF D8", hex("00FFFFD8"), 8, {2}},
        {"chunk boundary once", buffer(big, {boundary - 4, boundary, big - 2}), 8,
         {boundary - 4, boundary, big - 2}},
        {"pair across a chunk boundary", buffer(big, {boundary - 1}), 8, {boundary - 1}},
        {"chunk caps", buffer(big, {1, 3, 5, big - 2}), 3, {1, 3, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParallelFFD8Scanner::findMarkers(c.data, c.max), c.expected) << c.name;
}

TEST(JpegSegments, TiffLayoutListsUsablePreviews) {
    // Built by hand with the entries in order: IFD0 (reduced RGB 4x2) -> SubIFD (JPEG preview).
    const QByteArray jpeg = Fixtures::encodeJpeg(Fixtures::makeImage({64, 48}, Fixtures::Content::noise));
    QByteArray b("II*\0\x08\0\0\0", 8);
    auto u16 = [&](quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(quint16(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    const quint32 ifd0 = 8, ifd0Size = 2 + 11 * 12 + 4;
    const quint32 sub = ifd0 + ifd0Size, subSize = 2 + 8 * 12 + 4;
    const quint32 rgb = sub + subSize, rgbSize = 4 * 2 * 3;
    const quint32 jpg = rgb + rgbSize;
    u16(11);
    entry(0x00FE, 4, 1);
    entry(0x0100, 4, 4);
    entry(0x0101, 4, 2);
    entry(0x0102, 3, 8);
    entry(0x0103, 3, 1);
    entry(0x0106, 3, 2);
    entry(0x0111, 4, rgb);
    entry(0x0112, 3, 6);
    entry(0x0115, 3, 3);
    entry(0x0117, 4, rgbSize);
    entry(0x014A, 4, sub);
    u32(0);
    u16(8);
    entry(0x00FE, 4, 1);
    entry(0x0100, 4, 64);
    entry(0x0101, 4, 48);
    entry(0x0103, 3, 7);
    entry(0x0106, 3, 6);
    entry(0x0111, 4, jpg);
    entry(0x0115, 3, 3);
    entry(0x0117, 4, quint32(jpeg.size()));
    u32(0);
    ASSERT_EQ(b.size(), qsizetype(rgb));
    b.append(QByteArray(int(rgbSize), '\x7F'));
    b.append(jpeg);

    const auto layout = JpegSegments::readTiffLayout(bytesOf(b), b.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->orientation, 6);
    EXPECT_EQ(layout->pixelSize, QSize(64, 48));  // no EXIF size: the largest image
    ASSERT_EQ(layout->images.size(), 2);
    EXPECT_TRUE(layout->images[0].isPlainRgb());
    EXPECT_EQ(layout->images[0].size, QSize(4, 2));
    EXPECT_TRUE(layout->images[1].isJpeg());
    EXPECT_EQ(layout->images[1].data->start, qsizetype(jpg));

    // Only the head in memory: IFDs are read, data beyond the head is still located.
    const auto head = JpegSegments::readTiffLayout(bytesOf(b), qsizetype(jpg), b.size());
    ASSERT_TRUE(head);
    ASSERT_EQ(head->images.size(), 2);
    EXPECT_TRUE(head->images[1].isJpeg());
    // Data that runs past the end of the file is not offered.
    const auto cut = JpegSegments::readTiffLayout(bytesOf(b), b.size() - 10);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->images[1].data);
    EXPECT_FALSE(JpegSegments::readTiffLayout(bytesOf(jpeg), jpeg.size()));
}

TEST(JpegSegments, MultiPictureIndexAndRestartIntervals) {
    const QImage picture = Fixtures::makeImage({320, 200}, Fixtures::Content::noise);
    const QByteArray plain = Fixtures::encodeJpegWithRestarts(picture, 85, 0);
    const QByteArray preview = Fixtures::encodeJpeg(Fixtures::makeImage({160, 100}, Fixtures::Content::gradient), 80);
    const QByteArray camera = Fixtures::withMultiPicturePreview(plain, preview);

    // The index names the preview's bytes; a file cut short or without an index names none.
    const auto ranges = JpegSegments::multiPictureImages(bytesOf(camera), camera.size(), camera.size());
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(camera.mid(ranges[0].start, ranges[0].length), preview);
    EXPECT_TRUE(JpegSegments::multiPictureImages(bytesOf(camera), camera.size(), camera.size() - 1).isEmpty());
    EXPECT_TRUE(JpegSegments::multiPictureImages(bytesOf(plain), plain.size(), plain.size()).isEmpty());
    // The main image still reads as itself.
    EXPECT_EQ(JpegSegments::frameSize(camera), QSize(320, 200));

    // 4:2:2 MCUs are 16 x 8: 20 per row, 25 rows; one interval per two rows gives 13.
    const QByteArray cut = Fixtures::encodeJpegWithRestarts(picture, 85, 2);
    const auto r = JpegSegments::restartIntervals(bytesOf(cut), cut.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size, QSize(320, 200));
    EXPECT_EQ(r->mcu, QSize(16, 8));
    EXPECT_EQ(r->interval, 40);
    EXPECT_EQ(r->starts.size(), 13);
    EXPECT_EQ(r->starts[0], r->scanDataStart);
    for (qsizetype k = 1; k < r->starts.size(); ++k)
        EXPECT_EQ(uchar(cut[r->starts[k] - 1]), 0xD0 + ((k - 1) & 7)) << k;
    EXPECT_EQ(uchar(cut[r->scanDataEnd + 1]), 0xD9);

    // No markers, or markers out of sequence: nothing to cut.
    EXPECT_FALSE(JpegSegments::restartIntervals(bytesOf(plain), plain.size()));
    QByteArray shuffled = cut;
    shuffled[r->starts[3] - 1] = char(0xD5);
    EXPECT_FALSE(JpegSegments::restartIntervals(bytesOf(shuffled), shuffled.size()));
    EXPECT_FALSE(JpegSegments::restartIntervals(bytesOf(cut), r->starts[5]));

    // The head alone tells whether markers are declared; a head that ends before the scan, or
    // segments that cannot be followed, tell nothing.
    EXPECT_EQ(JpegSegments::declaresRestarts(bytesOf(cut), r->scanDataStart), true);
    EXPECT_EQ(JpegSegments::declaresRestarts(bytesOf(plain), plain.size()), false);
    EXPECT_EQ(JpegSegments::declaresRestarts(bytesOf(camera), camera.size()), false);
    EXPECT_EQ(JpegSegments::declaresRestarts(bytesOf(cut), r->scanDataStart - 20), std::nullopt);
    QByteArray broken = plain;
    broken[2] = 0x00;
    EXPECT_EQ(JpegSegments::declaresRestarts(bytesOf(broken), broken.size()), std::nullopt);
}

// A decoder that kept an earlier stream's tables reads a stream the same as a fresh one only when
// the stream defines every table its one scan reads before that scan.
TEST(JpegSegments, DefinesItsTablesOnlyWhenItsOneScanReadsNoOtherTable) {
    LibjpegHelpers::EncodeParams p;
    p.width = 64;
    p.height = 48;
    const auto encoded = [](const LibjpegHelpers::EncodeParams& params) {
        const std::vector<uint8_t> v = LibjpegHelpers::encode(params);
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    };
    const QByteArray standard = encoded(p);
    LibjpegHelpers::EncodeParams q = p;
    q.optimize = true;
    const QByteArray fitted = encoded(q);
    q = p;
    q.components = 1;
    const QByteArray grey = encoded(q);
    // The grey stream's scan asks for tables 1, which it does not define (it defines 0).
    QByteArray otherTable = grey;
    const qsizetype sos = otherTable.indexOf(QByteArray::fromHex("FFDA"));
    otherTable[sos + 6] = char(0x11);
    q = p;
    q.progressive = true;
    const QByteArray progressive = encoded(q);
    q = p;
    q.arithmetic = true;
    const QByteArray arithmetic = encoded(q);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool defines;
    };
    const Case cases[] = {
        {"standard tables", standard, true},
        {"fitted tables", fitted, true},
        {"grey", grey, true},
        {"arithmetic", arithmetic, true},
        {"no Huffman tables", Fixtures::withoutSegments(standard, 0xC4), false},
        {"no quantisation tables", Fixtures::withoutSegments(standard, 0xDB), false},
        {"arithmetic without quantisation tables", Fixtures::withoutSegments(arithmetic, 0xDB), false},
        {"a table it does not define", otherTable, false},
        {"progressive", progressive, false},
        {"a scan per component", Fixtures::jpegFailingAfterAWarning(Fixtures::makeImage({64, 48}, Fixtures::Content::noise)), false},
        {"cut before its scan", standard.left(standard.indexOf(QByteArray::fromHex("FFDA"))), false},
        {"not a JPEG", QByteArray(64, 'x'), false},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.bytes.size(), 16) << c.name;
        EXPECT_EQ(JpegSegments::definesItsTables(bytesOf(c.bytes), c.bytes.size()), c.defines) << c.name;
    }
}
