// The watermark preview beside the copy the batch writes, drawn into a real widget and read back from its picture.
#include "batch/WatermarkPreviewView.h"

#include "batch/BatchWatermark.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using BatchProcessService::WatermarkPosition;

namespace {

QImage shot(WatermarkPreviewView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

int brightPixels(const QImage& image, const QRect& area, int level = 200) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) >= level) ++n;
    return n;
}

// Mean difference of the grey values of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

}  // namespace

// The preview is the written copy scaled to the frame: the same tilt, sizes, margins, opacity and
// tiles as the file (a mirrored copy, which the preview once showed, is far from it).
TEST(WatermarkPreviewView, ShowsWhatTheCopyWillHold) {
    QTemporaryDir dir;
    QImage logo(200, 100, QImage::Format_ARGB32);
    logo.fill(QColor(255, 0, 0, 255));
    ASSERT_TRUE(logo.save(dir.filePath("logo.png")));
    QWidget host;
    QPalette black = host.palette();
    black.setColor(QPalette::Window, Qt::black);
    host.setPalette(black);
    host.setAutoFillBackground(true);
    auto* view = new WatermarkPreviewView(&host);
    view->setGeometry(0, 0, 240, 160);
    host.resize(240, 160);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // The copy's stand-in is the placeholder's own grey.
    view->setState({});
    const QColor ground = shot(*view).pixelColor(120, 80);
    const struct {
        const char* name;
        WatermarkPosition position;
        double fontSize;
        bool logo;
        QSize copy;
    } cases[] = {
        {"diagonal text", WatermarkPosition::diagonalFill, 72, false, {2400, 1600}},
        {"diagonal text and logo", WatermarkPosition::diagonalFill, 48, true, {6000, 4000}},
        {"corner text and logo", WatermarkPosition::bottomRight, 96, true, {1200, 800}},
        {"small copy, text at its least size", WatermarkPosition::topLeft, 24, false, {480, 320}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatermarkPreviewView::State s;
        s.text = QStringLiteral("© 스튜디오 WATERMARK");
        s.position = c.position;
        s.opacity = 0.8;
        s.fontSize = c.fontSize;
        if (c.logo) s.imageURL = dir.filePath("logo.png");
        s.outputSize = c.copy;
        view->setState(s);

        BatchProcessService::Options o;
        o.watermarkText = s.text;
        o.watermarkPosition = s.position;
        o.watermarkOpacity = s.opacity;
        o.watermarkFontSize = s.fontSize;
        o.watermarkImageURL = s.imageURL;
        QImage written(c.copy, QImage::Format_ARGB32_Premultiplied);
        written.fill(ground);
        BatchWatermark::draw(written, o, c.logo ? logo : QImage());
        const QImage expected = written.scaled(240, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage shown = shot(*view);
        EXPECT_GT(brightPixels(shown, shown.rect(), 120), 10);
        const double same = meanDifference(shown, expected), mirrored = meanDifference(shown, expected.mirrored(true, false));
        EXPECT_LT(same, 1.0);
        EXPECT_GT(mirrored, 5 * same);
    }
}

TEST(WatermarkPreviewView, LayersOverThePlaceholder) {
    QWidget host;  // black, as in the batch sheet
    QPalette black = host.palette();
    black.setColor(QPalette::Window, Qt::black);
    host.setPalette(black);
    host.setAutoFillBackground(true);
    auto* view = new WatermarkPreviewView(&host);
    view->setGeometry(0, 0, 240, 160);
    host.resize(240, 160);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // No photo, no watermark: only the grey placeholder.
    view->setState({});
    QImage empty = shot(*view);
    EXPECT_EQ(brightPixels(empty, empty.rect(), 200), 0);
    EXPECT_GT(qGray(empty.pixel(120, 80)), 0);

    // A bottom-right text lands in the bottom-right corner only.
    WatermarkPreviewView::State s;
    s.text = QStringLiteral("WATERMARK");
    s.opacity = 1;
    s.fontSize = 72;
    view->setState(s);
    QImage single = shot(*view);
    EXPECT_GT(brightPixels(single, QRect(140, 130, 93, 23)), 5);
    EXPECT_EQ(brightPixels(single, QRect(0, 0, 120, 100)), 0);

    // The diagonal fill covers the whole preview, and a logo is tiled over it as in the copy.
    QTemporaryDir dir;
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("logo.png")));
    s.position = WatermarkPosition::diagonalFill;
    s.imageURL = dir.filePath("logo.png");
    view->setState(s);
    ASSERT_FALSE(view->logo().isNull());
    QImage diagonal = shot(*view);
    EXPECT_GT(brightPixels(diagonal, QRect(0, 0, 80, 50), 120), 3);
    EXPECT_GT(brightPixels(diagonal, QRect(160, 110, 80, 50), 120), 3);
    int quartersWithLogo = 0;
    for (const QRect& quarter : {QRect(0, 0, 120, 80), QRect(120, 0, 120, 80), QRect(0, 80, 120, 80), QRect(120, 80, 120, 80)}) {
        bool red = false;
        for (int y = quarter.top(); y <= quarter.bottom() && !red; ++y)
            for (int x = quarter.left(); x <= quarter.right() && !red; ++x) red = QColor(diagonal.pixel(x, y)) == QColor(Qt::red);
        quartersWithLogo += red;
    }
    EXPECT_GE(quartersWithLogo, 3);

    // A text that measures nothing tiles nothing and returns.
    s.text = QStringLiteral("\u200B");
    s.imageURL.reset();
    view->setState(s);
    EXPECT_EQ(brightPixels(shot(*view), QRect(0, 0, 240, 160)), 0);

    // A missing logo file shows no logo.
    s.imageURL = dir.filePath("gone.png");
    view->setState(s);
    EXPECT_TRUE(view->logo().isNull());
}
