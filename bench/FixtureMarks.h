#pragma once

// Marks painted into the camera fixtures (6000 x 4000) so that a frame read off the screen tells
// which file it shows and whether it is drawn from the photo's own pixels or from a thumbnail
// standing in: four magenta squares that give the picture's place and scale on screen, a row of
// black and white blocks that spell the file's number (readable even in a blurred stand-in), and
// a patch of fine stripes that only a screen-sized decode keeps.

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace FixtureMarks {

constexpr QSizeF kImage{6000, 4000};
constexpr double kSquare = 240;
// Centres of the magenta squares: top left, top right, bottom left, bottom right.
constexpr QPointF kSquares[4] = {{600, 600}, {5400, 600}, {600, 3400}, {5400, 3400}};
// The number: a white and a black block to start, eight bits (most significant first), then one
// that makes the count of black blocks among the bits even.
constexpr int kBlocks = 11;
constexpr double kBlockX0 = 1200, kBlockStep = 360, kBlockY = 600;
// Vertical stripes, eight pixels black and eight white.
constexpr QRectF kStripes{2400, 2800, 1200, 600};
constexpr int kStripeHalfPeriod = 8;

inline QPointF blockCentre(int i) { return {kBlockX0 + i * kBlockStep, kBlockY}; }

// Whether block i is black for file `number` (taken modulo 256).
inline bool blockIsBlack(int number, int i) {
    const int n = number & 0xFF;
    if (i == 0) return false;
    if (i == 1) return true;
    if (i < 10) return (n >> (7 - (i - 2))) & 1;
    int ones = 0;
    for (int b = 0; b < 8; ++b) ones += (n >> b) & 1;
    return ones % 2 == 1;
}

inline void paint(QImage& image, int number) {
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    const double scale = image.width() / kImage.width();
    const auto box = [&](QPointF centre, double side) {
        return QRectF((centre.x() - side / 2) * scale, (centre.y() - side / 2) * scale, side * scale, side * scale);
    };
    for (const QPointF& c : kSquares) p.fillRect(box(c, kSquare), QColor(255, 0, 255));
    for (int i = 0; i < kBlocks; ++i) p.fillRect(box(blockCentre(i), kSquare), blockIsBlack(number, i) ? Qt::black : Qt::white);
    const QRectF stripes(kStripes.x() * scale, kStripes.y() * scale, kStripes.width() * scale, kStripes.height() * scale);
    p.fillRect(stripes, Qt::white);
    for (double x = stripes.left(); x < stripes.right(); x += 2 * kStripeHalfPeriod * scale)
        p.fillRect(QRectF(x, stripes.top(), kStripeHalfPeriod * scale, stripes.height()), Qt::black);
}

// Where the picture lies on screen: screen = offset + scale x image point.
struct Placement {
    QPointF offset;
    double scale = 0;
    QPointF toScreen(QPointF image) const { return offset + image * scale; }
    QRectF toScreen(const QRectF& image) const {
        return {toScreen(image.topLeft()), toScreen(image.bottomRight())};
    }
};

inline int luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// The file number the blocks spell in `frame` (a picture of the screen from `origin`), or nothing
// where they do not read clearly (another picture, a frame being replaced, nothing drawn).
inline std::optional<int> readNumber(const QImage& frame, QPoint origin, const Placement& at) {
    int n = 0, ones = 0;
    for (int i = 0; i < kBlocks; ++i) {
        const QPoint c = at.toScreen(blockCentre(i)).toPoint() - origin;
        int sum = 0, count = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (frame.rect().contains(c + QPoint(dx, dy))) {
                    sum += luma(frame.pixel(c + QPoint(dx, dy)));
                    ++count;
                }
        if (count == 0) return std::nullopt;
        const int l = sum / count;
        if (l > 70 && l < 185) return std::nullopt;
        const bool black = l <= 70;
        if ((i == 0 && black) || (i == 1 && !black)) return std::nullopt;
        if (i >= 2 && i < 10) n = n * 2 + (black ? 1 : 0);
        if (i >= 2) ones += black ? 1 : 0;
    }
    if (ones % 2 != 0) return std::nullopt;
    return n;
}

// How much the stripes stand out in `frame`: the mean step in brightness between neighbouring
// pixels across the middle of the patch. A decode at screen size keeps the stripes; a thumbnail
// stretched to the same size has blurred them to grey.
inline double stripeContrast(const QImage& frame, QPoint origin, const Placement& at) {
    const QRectF patch = at.toScreen(kStripes.adjusted(kStripes.width() * 0.2, kStripes.height() * 0.2,
                                                        -kStripes.width() * 0.2, -kStripes.height() * 0.2));
    const QRect r = patch.toRect().translated(-origin).intersected(frame.rect());
    if (r.width() < 4 || r.height() < 1) return 0;
    double sum = 0;
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); y += std::max(1, r.height() / 8))
        for (int x = r.left(); x < r.right(); ++x) {
            sum += std::abs(luma(frame.pixel(x + 1, y)) - luma(frame.pixel(x, y)));
            ++count;
        }
    return count ? sum / count : 0;
}

}  // namespace FixtureMarks
