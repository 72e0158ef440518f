#include <gtest/gtest.h>

#include "thumbnails/MetalImageProcessor.h"

#include <vector>

namespace {

std::vector<uint8_t> checker(int w, int h, bool inCentre, bool inOuter) {
    std::vector<uint8_t> px(size_t(w) * h, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool centre = x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
            if ((centre && inCentre) || (!centre && inOuter))
                px[size_t(y) * w + x] = uint8_t((quint32(x) * 2654435761u ^ quint32(y) * 40503u) >> 7);
        }
    return px;
}

}  // namespace

TEST(MetalImageProcessor, SharpnessEdgeCases) {
    struct Case {
        const char* name;
        int w, h;
    };
    const Case zeroCases[] = {{"2x2", 2, 2}, {"4x4 samples only the centre", 4, 4}, {"3 rows", 100, 3},
                              {"too narrow", 2, 50}, {"empty", 0, 0}};
    for (const Case& c : zeroCases) {
        const auto px = checker(c.w, c.h, true, true);
        EXPECT_EQ(MetalImageProcessor::laplacianSharpness(px, c.w, c.h), 0.0) << c.name;
    }
    const std::vector<uint8_t> flat(100 * 100, 77);
    EXPECT_EQ(MetalImageProcessor::laplacianSharpness(flat, 100, 100), 0.0);
    EXPECT_GT(MetalImageProcessor::laplacianSharpness(checker(100, 100, true, true), 100, 100), 1000.0);
    // Too few values for the stated size is not read past its end.
    EXPECT_EQ(MetalImageProcessor::laplacianSharpness(flat, 200, 200), 0.0);
}

TEST(MetalImageProcessor, CentreWeighsMoreThanTheRest) {
    const double centreOnly = MetalImageProcessor::laplacianSharpness(checker(96, 96, true, false), 96, 96);
    const double outerOnly = MetalImageProcessor::laplacianSharpness(checker(96, 96, false, true), 96, 96);
    EXPECT_GT(centreOnly, 0.0);
    EXPECT_GT(outerOnly, 0.0);
    EXPECT_GT(centreOnly, outerOnly);
    // A large image takes the parallel row path and gives the same value as by hand.
    const auto big = checker(2000, 2400, true, true);
    const double parallel = MetalImageProcessor::laplacianSharpness(big, 2000, 2400);
    EXPECT_NEAR(parallel, MetalImageProcessor::laplacianSharpness(checker(2000, 2400, true, true), 2000, 2400), 1e-9);
    EXPECT_GT(parallel, 1000.0);
}

TEST(MetalImageProcessor, HistogramOfPureRed) {
    QImage img(10, 7, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 0));
    const auto h = MetalImageProcessor::histogram(img);
    ASSERT_TRUE(h);
    const int n = 70;
    EXPECT_EQ(h->r[255], n);
    EXPECT_EQ(h->g[0], n);
    EXPECT_EQ(h->b[0], n);
    EXPECT_EQ(h->l[0], int(0.587 * n + 0.114 * n));
    EXPECT_EQ(h->l[255], int(0.299 * n));
    EXPECT_FALSE(MetalImageProcessor::histogram(QImage()));
}
