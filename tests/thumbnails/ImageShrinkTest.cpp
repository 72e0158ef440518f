#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageShrink.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// Every channel of every pixel differs from the next, so a misplaced weight shows.
QImage pattern(QSize size, QImage::Format format) {
    QImage img(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgba((x * 37 + y * 11) % 256, (x * x + 3 * y) % 256, (x ^ (y * 7)) % 256,
                                     format == QImage::Format_RGB32 ? 255 : (x * 13 + y * 29) % 256));
    return img.convertToFormat(format);
}

// The exact area average of premultiplied pixels, in floating point.
std::array<double, 4> exactAverage(const QImage& src, QSize to, int ox, int oy) {
    const double sx = double(src.width()) / to.width(), sy = double(src.height()) / to.height();
    const double x0 = ox * sx, x1 = x0 + sx, y0 = oy * sy, y1 = y0 + sy;
    std::array<double, 4> sum{};
    for (int y = int(y0); y < std::min(src.height(), int(std::ceil(y1))); ++y) {
        const double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
        for (int x = int(x0); x < std::min(src.width(), int(std::ceil(x1))); ++x) {
            const double w = wy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
            const QRgb p = reinterpret_cast<const QRgb*>(src.constScanLine(y))[x];
            sum[0] += w * qRed(p);
            sum[1] += w * qGreen(p);
            sum[2] += w * qBlue(p);
            sum[3] += w * qAlpha(p);
        }
    }
    for (double& s : sum) s /= sx * sy;
    return sum;
}

}  // namespace

TEST(ImageShrink, EveryPixelIsTheAreaAverageOfWhatItCovers) {
    struct Case {
        QSize from, to;
        QImage::Format format;
    };
    const Case cases[] = {
        {{225, 150}, {192, 128}, QImage::Format_RGB32},                // a decode's last step, under 2:1
        {{600, 400}, {25, 16}, QImage::Format_RGB32},                  // a thumbnail, 24:1
        {{7, 5}, {3, 2}, QImage::Format_RGB32},                        // shares that never line up
        {{1, 40}, {1, 9}, QImage::Format_RGB32},                       // one column
        {{40, 30}, {40, 7}, QImage::Format_RGB32},                     // one side kept
        {{90, 60}, {31, 20}, QImage::Format_ARGB32_Premultiplied},     // averaged with alpha applied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 to %3x%4").arg(c.from.width()).arg(c.from.height()).arg(c.to.width())
                         .arg(c.to.height()).toStdString());
        const QImage src = pattern(c.from, c.format);
        const QImage out = ImageShrink::toSize(src, c.to);
        ASSERT_EQ(out.size(), c.to);
        ASSERT_EQ(out.format(), c.format);
        double worst = 0;
        for (int y = 0; y < c.to.height(); ++y)
            for (int x = 0; x < c.to.width(); ++x) {
                const auto exact = exactAverage(src, c.to, x, y);
                const QRgb p = reinterpret_cast<const QRgb*>(out.constScanLine(y))[x];
                const int got[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
                for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(got[ch] - exact[ch]));
            }
        EXPECT_LE(worst, 1.0);
    }
}

TEST(ImageShrink, KeepsWhatTheImageSaysOfItselfAndNeverEnlarges) {
    QImage src = pattern({64, 48}, QImage::Format_RGB32);
    src.setColorSpace(QColorSpace::DisplayP3);
    src.setDevicePixelRatio(2);
    src.setText(QStringLiteral("Description"), QStringLiteral("roll 12"));
    const QImage out = ImageShrink::toSize(src, {32, 24});
    EXPECT_EQ(out.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(out.devicePixelRatio(), 2);
    EXPECT_EQ(out.text(QStringLiteral("Description")), QStringLiteral("roll 12"));
    // Larger, equal or empty: the image as it was.
    for (const QSize size : {QSize(65, 48), QSize(64, 48), QSize(0, 10), QSize(32, 49)})
        EXPECT_EQ(ImageShrink::toSize(src, size).cacheKey(), src.cacheKey());
    // Other formats come out in the four-byte format of their kind.
    const QImage gray = pattern({40, 40}, QImage::Format_Grayscale8);
    EXPECT_EQ(ImageShrink::toSize(gray, {10, 10}).format(), QImage::Format_RGB32);
}

// A decode thread's last step must not wait for Qt's shared pool: a busy machine starves its
// threads, and the window's painting waits on the same pool. With every one of them held, the
// scaling still ends (it would hang here were it handed to them).
TEST(ImageShrink, NeedsNoThreadOfQtsSharedPool) {
    const QImage big = pattern({3000, 2000}, QImage::Format_RGB32);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore started, gate;
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            started.release();
            gate.acquire();
        });
    started.acquire(threads);
    const QImage small = HWJPEGDecoder::downsample(big, 1920);
    gate.release(threads);
    pool->waitForDone();
    EXPECT_EQ(small.size(), QSize(1920, 1280));
}
