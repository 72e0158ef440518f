#include "support/BackgroundWork.h"
#include "viewer-tools/Histogram.h"
#include "viewer-tools/HistogramOverlay.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <numeric>

namespace {

std::vector<int> counts(std::initializer_list<std::pair<int, int>> bins) {
    std::vector<int> c(256, 0);
    for (auto [bin, n] : bins) c[size_t(bin)] = n;
    return c;
}

TEST(Histogram, Normalisation) {
    EXPECT_TRUE(Histogram::normalize({}).empty());
    const auto zeros = Histogram::normalize(std::vector<int>(256, 0));
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](double v) { return v == 0; }));

    // Four distinct values: the reference is the fourth largest, so all four reach the top.
    const auto four = Histogram::normalize(counts({{10, 5}, {20, 50}, {30, 500}, {40, 5000}}));
    for (int bin : {10, 20, 30, 40}) EXPECT_DOUBLE_EQ(four[size_t(bin)], 1.0) << bin;
    EXPECT_DOUBLE_EQ(four[0], 0.0);

    // Five values: the smallest sits below the top on a log scale.
    const auto five = Histogram::normalize(counts({{1, 9}, {2, 99}, {3, 99}, {4, 99}, {5, 99}}));
    EXPECT_NEAR(five[1], std::log(10.0) / std::log(100.0), 1e-12);
    EXPECT_DOUBLE_EQ(five[2], 1.0);
}

TEST(Histogram, CountingPassAndSizes) {
    // Luminance of the pixel itself, truncated: (299*255 + 587*0 + 114*0) / 1000 = 76.
    const uchar pixels[] = {255, 0, 0, 255, 0, 0, 0, 0, 10, 20, 30, 0};
    const Histogram::Counts c = Histogram::count(pixels, 3);
    EXPECT_EQ(c.red[255], 1);
    EXPECT_EQ(c.red[0], 1);
    EXPECT_EQ(c.luminance[76], 1);
    EXPECT_EQ(c.luminance[0], 1);  // a transparent pixel still counts, at bin 0
    EXPECT_EQ(c.luminance[(299 * 10 + 587 * 20 + 114 * 30) / 1000], 1);

    const struct {
        QSize in, out;
    } sizes[] = {{{6000, 4000}, {300, 200}}, {{120, 80}, {120, 80}}, {{1, 5000}, {1, 300}}, {{4000, 6000}, {200, 300}}};
    for (const auto& s : sizes) EXPECT_EQ(Histogram::countingSize(s.in), s.out) << s.in.width() << "x" << s.in.height();

    // An all-black image: a spike at bin 0 in every channel.
    QImage black(640, 480, QImage::Format_RGB32);
    black.fill(Qt::black);
    const auto h = Histogram::fromImage(black);
    ASSERT_TRUE(h);
    for (const auto* ch : {&h->red, &h->green, &h->blue, &h->luminance}) {
        ASSERT_EQ(ch->size(), 256u);
        EXPECT_DOUBLE_EQ((*ch)[0], 1.0);
        EXPECT_DOUBLE_EQ(std::accumulate(ch->begin() + 1, ch->end(), 0.0), 0.0);
    }
    EXPECT_FALSE(Histogram::fromImage(QImage()));
}

TEST(Histogram, CurveNeedsExactly256Values) {
    EXPECT_TRUE(Histogram::curve(std::vector<double>(255, 1.0), QRectF(0, 0, 150, 100)).isEmpty());
    const QPainterPath path = Histogram::curve(std::vector<double>(256, 0.5), QRectF(0, 0, 150, 100));
    EXPECT_EQ(path.boundingRect(), QRectF(0, 50, 150, 50));
}

class OverlayTest : public ::testing::Test {
protected:
    QString jpeg(const QString& name, QColor color) {
        Fixtures::JpegSpec spec;
        spec.content = Fixtures::Content::solid;
        spec.color = color;
        EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(name), spec));
        return dir.filePath(name);
    }
    QTemporaryDir dir;
};

// A photo change computes at once from the file, and the panel computes once more as it replaces
// the empty face; image changes inside 0.05 s are counted once the window ends; a result for a
// photo no longer shown is dropped; collapsing stops the work.
TEST_F(OverlayTest, RefreshesThrottlesAndDropsLateResults) {
    ManualClock clock;
    ScopedClock scoped(clock);
    const PhotoItem a{.jpgURL = jpeg("A.JPG", Qt::black)};
    const PhotoItem b{.jpgURL = jpeg("B.JPG", Qt::white)};
    HistogramOverlay overlay;
    QSignalSpy changed(&overlay, &HistogramOverlay::dataChanged);
    EXPECT_EQ(overlay.face(), HistogramOverlay::Face::placeholder);

    overlay.setInput(a, QImage());
    overlay.setInput(b, QImage());  // A's computation is still running
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() >= 1 && overlay.data(); }, 5000));
    // The panel coming up in place of the empty face computes once more (A, B, then this one).
    EXPECT_EQ(overlay.computeCount(), 3);
    BackgroundWork::finish();  // A's result too, had it been kept
    EXPECT_EQ(overlay.computeCount(), 3);
    EXPECT_EQ(overlay.face(), HistogramOverlay::Face::panel);
    EXPECT_GT(overlay.data()->luminance[255], 0.9);  // white: B's histogram, never A's

    QImage gray(100, 100, QImage::Format_RGB32);
    gray.fill(QColor(128, 128, 128));
    QImage red(100, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    const int before = overlay.computeCount();
    clock.advanceForTesting(1);
    overlay.setInput(b, gray);   // accepted
    clock.advanceForTesting(0.03);
    overlay.setInput(b, red);    // inside the window: waits for its end
    EXPECT_EQ(overlay.computeCount(), before + 1);
    clock.advanceForTesting(0.03);
    EXPECT_EQ(overlay.computeCount(), before + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.data() && overlay.data()->red[255] > 0.9; }, 5000));

    // Collapsed: nothing computed; expanding computes again.
    QTest::mouseClick(&overlay, Qt::LeftButton);
    EXPECT_EQ(overlay.face(), HistogramOverlay::Face::collapsed);
    const int collapsedAt = overlay.computeCount();
    overlay.setInput(a, QImage());
    clock.advanceForTesting(1);
    EXPECT_EQ(overlay.computeCount(), collapsedAt);
    QTest::mouseClick(&overlay, Qt::LeftButton);
    EXPECT_EQ(overlay.computeCount(), collapsedAt + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.data() && overlay.data()->luminance[0] > 0.9; }, 5000));
}

}  // namespace
