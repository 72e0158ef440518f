#include "platform/ImageIO.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

// The APPn markers of a JPEG stream, in order, each with its identifier's first bytes.
QStringList appSegments(const QByteArray& jpeg) {
    QStringList out;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) >= 0xE0 &&
           uchar(jpeg[at + 1]) <= 0xEF) {
        const int len = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        out << QStringLiteral("APP%1:%2").arg(uchar(jpeg[at + 1]) - 0xE0).arg(QString::fromLatin1(jpeg.mid(at + 4, 4)));
        at += 2 + len;
    }
    return out;
}

QImage decoded(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

}  // namespace

TEST(ImageIO, TagsPixelFormatsAndAtomicWrite) {
    QImage rgb888(64, 48, QImage::Format_RGB888);
    rgb888.fill(QColor(200, 40, 40));
    QImage argb(64, 48, QImage::Format_ARGB32);
    argb.fill(QColor(200, 40, 40));

    // No tags: the encoder's own JFIF header and nothing else.
    const QByteArray plain = ImageIO::encodeJpeg(argb, 90);
    EXPECT_EQ(appSegments(plain), QStringList{QStringLiteral("APP0:JFIF")});
    // Resolution and profile: JFIF density, a TIFF resolution block and the ICC profile.
    const QByteArray tagged =
        ImageIO::encodeJpeg(rgb888, 90, {.dpi = 300, .colorSpace = QColorSpace(QColorSpace::DisplayP3)});
    EXPECT_EQ(appSegments(tagged),
              (QStringList{QStringLiteral("APP0:JFIF"), QStringLiteral("APP1:Exif"), QStringLiteral("APP2:ICC_")}));
    // SOI, APP0 marker and length, "JFIF\0", version: units at 13, X density at 14.
    EXPECT_EQ(uchar(tagged[13]), 1);  // dots per inch
    EXPECT_EQ((uchar(tagged[14]) << 8) | uchar(tagged[15]), 300);

    const QImage a = decoded(plain);
    const QImage b = decoded(tagged);
    ASSERT_EQ(a.size(), QSize(64, 48));
    ASSERT_EQ(b.size(), QSize(64, 48));
    EXPECT_EQ(b.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    // Both pixel layouts keep red red (no channel swap).
    for (const QImage& img : {a, b}) {
        const QColor c = img.pixelColor(32, 24);
        EXPECT_NEAR(c.red(), 200, 4);
        EXPECT_NEAR(c.green(), 40, 4);
        EXPECT_NEAR(c.blue(), 40, 4);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.jpg"));
    EXPECT_FALSE(ImageIO::writeJpeg(QImage(), path, 90));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(ImageIO::writeJpeg(argb, path, 90));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), plain);
    EXPECT_FALSE(ImageIO::writeJpeg(argb, dir.filePath(QStringLiteral("missing/out.jpg")), 90));
}
