// The watermark preview's own sizes, drawn into a real widget and read back from its picture.
#include "batch/WatermarkPreviewView.h"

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

}  // namespace

TEST(WatermarkPreviewView, SizesFollowThePreviewWidth) {
    EXPECT_DOUBLE_EQ(WatermarkPreviewView::textPointSize(240, 24, false), 8);    // 7.2 raised to 8
    EXPECT_DOUBLE_EQ(WatermarkPreviewView::textPointSize(240, 24, true), 7.2);
    EXPECT_DOUBLE_EQ(WatermarkPreviewView::textPointSize(240, 10, true), 6);
    EXPECT_DOUBLE_EQ(WatermarkPreviewView::textPointSize(240, 72, false), 21.6);
    const QRectF logo = WatermarkPreviewView::logoRect({240, 160}, {200, 100}, 0.15, WatermarkPosition::bottomRight);
    EXPECT_NEAR(logo.width(), 36, 1e-9);
    EXPECT_NEAR(logo.height(), 18, 1e-9);
    EXPECT_NEAR(240 - logo.right(), 7.2, 1e-9);
    EXPECT_NEAR(160 - logo.bottom(), 7.2, 1e-9);
    const QRectF centred = WatermarkPreviewView::logoRect({240, 160}, {200, 100}, 0.15, WatermarkPosition::diagonalFill);
    EXPECT_EQ(centred.center(), QPointF(120, 80));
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
    view->setState(s);
    QImage single = shot(*view);
    EXPECT_GT(brightPixels(single, QRect(140, 130, 93, 23)), 5);
    EXPECT_EQ(brightPixels(single, QRect(0, 0, 120, 100)), 0);

    // The diagonal fill covers the whole preview; a logo stays one, centred, on top.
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
    EXPECT_EQ(QColor(diagonal.pixel(120, 80)), QColor(Qt::red));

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
