#include <gtest/gtest.h>

#include "preview-pipeline/PreviewOrientation.h"
#include "support/Fixtures.h"

#include <QTemporaryDir>

TEST(PreviewOrientation, ReadsFactsFromFiles) {
    QTemporaryDir dir;
    const QString jpg = dir.filePath("a.jpg");
    Fixtures::JpegSpec spec;
    spec.size = {120, 80};
    spec.meta.orientation = 6;
    ASSERT_TRUE(Fixtures::writeJpeg(jpg, spec));
    const auto facts = PreviewOrientation::readFacts(jpg);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->orientation, 6);
    EXPECT_EQ(facts->pixelSize, QSize(120, 80));

    const QString dng = dir.filePath("b.dng");
    Fixtures::RawSpec raw;
    raw.meta.orientation = 8;
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    const auto rawFacts = PreviewOrientation::readFacts(dng);
    ASSERT_TRUE(rawFacts);
    EXPECT_EQ(rawFacts->orientation, 8);

    EXPECT_FALSE(PreviewOrientation::readFacts(dir.filePath("missing.jpg")));
}
