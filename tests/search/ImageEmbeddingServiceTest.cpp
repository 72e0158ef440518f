// The image encoder: fitting a picture into the square input, the decode size, orientation, and
// the tiny ONNX models of make_search_models.py (red adds direction U, green subtracts it, blue
// adds V).
#include "SearchFixtures.h"
#include "analysis/ImageAnalysisService.h"
#include "search/ImageEmbeddingService.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

namespace {

float norm(const Embedding& v) {
    float s = 0;
    for (float x : v) s += x * x;
    return std::sqrt(s);
}

class ImageEncoder : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(SearchFixtures::modelsDir()).removeRecursively();
        service.forgetModelForTesting();
    }
    void TearDown() override { service.forgetModelForTesting(); }
    QImage solid(QColor c, QSize size = {300, 200}) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }
    ImageEmbeddingService& service = ImageEmbeddingService::shared();
    QTemporaryDir dir;
};

}  // namespace

TEST(ImageFit, CentreSquareAndScale) {
    struct Row {
        QSizeF size;
        QRectF square;
    } rows[] = {
        {{512, 341}, {85.5, 0, 341, 341}},  // a 6000 x 4000 photo decoded at 512
        {{341, 512}, {0, 85.5, 341, 341}},  // portrait: top and bottom
        {{300, 300}, {0, 0, 300, 300}},
        {{100, 80}, {10, 0, 80, 80}},       // then scaled up 2.8 times
    };
    for (const Row& r : rows) EXPECT_EQ(ImageEmbeddingService::centreSquare(r.size.width(), r.size.height()), r.square);

    // Left third red, middle green, right third blue: the crop keeps only the green middle.
    QImage bands(300, 100, QImage::Format_RGB32);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 100; ++y) bands.setPixel(x, y, x < 100 ? qRgb(255, 0, 0) : x < 200 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
    const auto fitted = ImageEmbeddingService::preprocess(bands, 224);
    ASSERT_TRUE(fitted.has_value());
    EXPECT_EQ(fitted->size(), QSize(224, 224));
    for (QPoint p : {QPoint(2, 2), QPoint(112, 112), QPoint(221, 221)}) EXPECT_EQ(fitted->pixelColor(p), QColor(0, 255, 0));
    EXPECT_FALSE(ImageEmbeddingService::preprocess(QImage(), 224).has_value());
}

TEST_F(ImageEncoder, FilesAreDecodedSmallUprightAndCropped) {
    // 6000 x 4000 is decoded with its long side at 512 (a DCT-scaled decode, never full size).
    const QString big = dir.filePath("big.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(big, {.size = {6000, 4000}, .content = Fixtures::Content::solid, .meta = {}}));
    EXPECT_EQ(ImageAnalysisService::loadCGImage(big, 512).size(), QSize(512, 341));
    EXPECT_EQ(service.preprocess(big)->size(), QSize(224, 224));
    EXPECT_EQ(service.preprocess(big, 100)->size(), QSize(100, 100));
    // Stored landscape with "rotate 90": the encoder sees it upright, its top band in the middle
    // column of the square stays the stored left half.
    QImage halves(400, 200, QImage::Format_RGB32);
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 200; ++y) halves.setPixel(x, y, x < 200 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    const QString rotated = dir.filePath("rotated.jpg");
    ASSERT_TRUE(halves.save(rotated, "JPG", 95));
    Fixtures::Metadata meta;
    meta.orientation = 6;
    ASSERT_TRUE(Fixtures::writeMetadata(rotated, meta));
    const auto upright = service.preprocess(rotated);
    ASSERT_TRUE(upright.has_value());
    const QColor top = upright->pixelColor(112, 20), bottom = upright->pixelColor(112, 204);
    EXPECT_GT(top.red(), 200);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_FALSE(service.preprocess(dir.filePath("missing.jpg")).has_value());
}

TEST_F(ImageEncoder, WithoutAModelNothingIsEmbedded) {
    EXPECT_FALSE(service.isAvailable());
    EXPECT_FALSE(service.embed(solid(Qt::red)).has_value());
    // A damaged file is present (available) but never embeds; a later good file does.
    QDir().mkpath(SearchFixtures::modelsDir());
    QFile bad(SearchFixtures::modelsDir() + "/MobileCLIPImage.onnx");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a model");
    bad.close();
    EXPECT_TRUE(service.isAvailable());
    EXPECT_FALSE(service.embed(solid(Qt::red)).has_value());
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage"}));
    EXPECT_TRUE(service.embed(solid(Qt::red)).has_value());
}

TEST_F(ImageEncoder, OutputsAreNormalised) {
    struct Row {
        const char* model;
        size_t length;
        float norm;
        int inputSide;
    } rows[] = {
        {"MobileCLIPImage", 512, 1.f, 224},
        {"MobileCLIPImage=ImageWide", 768, 1.f, 224},   // kept whole; the index refuses it
        {"MobileCLIPImage=ImageZero", 512, 0.f, 224},   // zeros stay zeros, never NaN
        {"MobileCLIPImage=ImageSide256", 512, 1.f, 256},  // the model's declared side
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(SearchFixtures::writeModels({r.model}));
        service.forgetModelForTesting();
        const QString file = dir.filePath("red.jpg");
        ASSERT_TRUE(Fixtures::writeJpeg(file, {.size = {640, 480}, .content = Fixtures::Content::solid,
                                               .color = QColor(230, 20, 20), .meta = {}}));
        const auto e = service.embedFile(file);
        ASSERT_TRUE(e.has_value()) << r.model;
        EXPECT_EQ(e->size(), r.length) << r.model;
        EXPECT_NEAR(norm(*e), r.norm, 1e-5) << r.model;
        for (float x : *e) ASSERT_FALSE(std::isnan(x)) << r.model;
        EXPECT_EQ(service.inputSize(), r.inputSide) << r.model;
    }
    // Red points along U (first 8 values), green against it.
    service.forgetModelForTesting();
    ASSERT_TRUE(SearchFixtures::writeModels({"MobileCLIPImage"}));
    EXPECT_GT(service.embed(*ImageEmbeddingService::preprocess(solid(Qt::red), 224))->at(0), 0.3f);
    EXPECT_LT(service.embed(*ImageEmbeddingService::preprocess(solid(Qt::green), 224))->at(0), -0.3f);
}
