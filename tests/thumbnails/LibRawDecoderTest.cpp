#include <gtest/gtest.h>

#include "support/Fixtures.h"
#include "thumbnails/LibRawDecoder.h"

#include <QTemporaryDir>

TEST(LibRawDecoder, OpensRawFilesOnlyAndClosesTheHandle) {
    QTemporaryDir dir;
    const QString text = dir.filePath("not-raw.dng");
    ASSERT_TRUE(Fixtures::writeText(text, QByteArray(4096, 'x')));
    EXPECT_EQ(LibRawDecoder::open(text), nullptr);
    EXPECT_EQ(LibRawDecoder::open(dir.filePath("missing.dng")), nullptr);
    EXPECT_EQ(LibRawDecoder::openHandlesForTesting(), 0);

    Fixtures::RawSpec spec;
    spec.meta.orientation = 6;
    spec.previewSize = QSize(300, 200);
    const QString dng = dir.filePath("r.dng");
    ASSERT_TRUE(Fixtures::writeRaw(dng, spec));
    {
        auto raw = LibRawDecoder::open(dng);
        ASSERT_NE(raw, nullptr);
        EXPECT_NE(raw->proc(), nullptr);
        EXPECT_EQ(raw->flip(), 6);
        EXPECT_EQ(LibRawDecoder::openHandlesForTesting(), 1);
        const QImage thumb = raw->thumbnail(0);
        EXPECT_EQ(thumb.size(), QSize(300, 200));
    }
    EXPECT_EQ(LibRawDecoder::openHandlesForTesting(), 0);
}
