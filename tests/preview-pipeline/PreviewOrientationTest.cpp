#include <gtest/gtest.h>

#include "preview-pipeline/PreviewOrientation.h"
#include "support/Fixtures.h"

#include <QTemporaryDir>

using PreviewOrientation::SourceFacts;

namespace {
QImage marked(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    img.setPixel(0, 0, qRgb(255, 0, 0));  // top-left marker
    return img;
}
}  // namespace

TEST(PreviewOrientation, TurnsOnlyWhenShapeDisagreesWithDisplayedShape) {
    struct Case {
        const char* name;
        int orientation;
        QSize stored;  // invalid = unknown
        QSize image;
        QSize expected;
    };
    const Case cases[] = {
        {"upright", 1, {4000, 3000}, {400, 300}, {400, 300}},
        {"6, stored landscape, image still landscape", 6, {4000, 3000}, {400, 300}, {300, 400}},
        {"6, image already turned", 6, {4000, 3000}, {300, 400}, {300, 400}},
        {"8, stored portrait shows landscape", 8, {3000, 4000}, {300, 400}, {400, 300}},
        {"3 keeps the shape", 3, {4000, 3000}, {400, 300}, {400, 300}},
        {"2 keeps the shape", 2, {4000, 3000}, {400, 300}, {400, 300}},
        {"no size, 6 and landscape", 6, {}, {400, 300}, {300, 400}},
        {"no size, 6 and portrait", 6, {}, {300, 400}, {300, 400}},
        {"no size, 3", 3, {}, {400, 300}, {400, 300}},
        {"out of range", 9, {4000, 3000}, {400, 300}, {400, 300}},
        {"square image under 6", 6, {4000, 3000}, {300, 300}, {300, 300}},
    };
    for (const Case& c : cases) {
        const QImage out = PreviewOrientation::correctThumbnailOrientationIfNeeded(
            marked(c.image.width(), c.image.height()), SourceFacts{c.orientation, c.stored});
        EXPECT_EQ(out.size(), c.expected) << c.name;
    }
    // Orientation 6 turns clockwise: the top-left marker ends at the top right.
    const QImage turned = PreviewOrientation::correctThumbnailOrientationIfNeeded(
        marked(40, 30), SourceFacts{6, {400, 300}});
    EXPECT_EQ(turned.pixel(29, 0), qRgb(255, 0, 0));
    // Without facts (unreadable source) the image is returned as it is.
    EXPECT_EQ(PreviewOrientation::correctThumbnailOrientationIfNeeded(marked(40, 30), std::nullopt).size(),
              QSize(40, 30));
    EXPECT_TRUE(PreviewOrientation::correctThumbnailOrientationIfNeeded(QImage(), SourceFacts{6, {}}).isNull());
}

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
    EXPECT_EQ(PreviewOrientation::correctThumbnailOrientationIfNeeded(marked(60, 40), jpg).size(), QSize(40, 60));

    const QString dng = dir.filePath("b.dng");
    Fixtures::RawSpec raw;
    raw.meta.orientation = 8;
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    const auto rawFacts = PreviewOrientation::readFacts(dng);
    ASSERT_TRUE(rawFacts);
    EXPECT_EQ(rawFacts->orientation, 8);

    EXPECT_FALSE(PreviewOrientation::readFacts(dir.filePath("missing.jpg")));
}
