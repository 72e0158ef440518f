#include "client-selection/ClientPenOverlayView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

using ClientPenOverlayDrawings::colorFromHex;
using ClientPenOverlayDrawings::parse;

const QColor kSystemRed(255, 59, 48);

// Renders the overlay over a white photo of `size`.
QImage render(ClientPenOverlayView& view, QSize size) {
    view.resize(size);
    view.show();
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::white);
    view.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

bool isRedish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 120 && qBlue(c) < 120; }

// Length of the red run crossing the horizontal line at `x` through row `y` downwards.
int verticalRun(const QImage& img, int x, int y) {
    int top = y, bottom = y;
    while (top > 0 && isRedish(img.pixel(x, top - 1))) --top;
    while (bottom < img.height() - 1 && isRedish(img.pixel(x, bottom + 1))) ++bottom;
    return bottom - top + 1;
}

}  // namespace

TEST(ClientPenOverlayDrawings, ParsesTheViewerForms) {
    struct Case {
        const char* json;
        int strokes;
        std::vector<int> points;  // per stroke
    };
    const std::vector<Case> cases = {
        {"[]", 0, {}},
        {R"({"paths":[{"x":0.1,"y":0.1},{"x":0.9,"y":0.9}]})", 0, {}},  // object at the top
        {"not json", 0, {}},
        {"", 0, {}},
        // One element that is not an object rejects the whole array.
        {R"([{"paths":[[0,0],[1,1]]},{"paths":[[0,0],[1,1]]},3])", 0, {}},
        {R"([{"paths":[{"x":0.1,"y":0.1},{"x":0.9,"y":0.9}]}])", 1, {2}},
        // Point object and number pair mixed, in order; junk elements skipped one by one.
        {R"([{"paths":[{"x":0.1,"y":0.2},"x",[0.3,0.4,9],{"x":"1","y":2},[5]]}])", 1, {2}},
        // "paths" an (empty) array: "points" is not consulted and the stroke is dropped.
        {R"([{"paths":[],"points":[[0,0],[1,1]]}])", 0, {}},
        // "points": one string spoils the list; a one-number pair is only skipped.
        {R"([{"points":[[0,0],[1,1],"a"]}])", 0, {}},
        {R"([{"points":[[0,0],[0.5],[1,1]]}])", 1, {2}},
        {R"([{"points":[[0,0],[0.5,"y"],[1,1]]}])", 0, {}},
        {R"([{"paths":"nope","points":[[0,0],[1,1,7]]}])", 1, {2}},
        // A single point is kept (and later not drawn); no points at all gives no stroke.
        {R"([{"paths":[[0.5,0.5]]},{"color":"#00FF00"}])", 1, {1}},
        {R"([{"paths":[[1,2]]},{"paths":[[3,4],[5,6],[7,8]]}])", 2, {1, 3}},
    };
    for (const Case& c : cases) {
        const auto strokes = parse(QString::fromUtf8(c.json));
        ASSERT_EQ(int(strokes.size()), c.strokes) << c.json;
        for (int i = 0; i < c.strokes; ++i) EXPECT_EQ(int(strokes[i].points.size()), c.points[i]) << c.json;
    }
    const auto mixed = parse(QStringLiteral(R"([{"paths":[{"x":0.1,"y":0.2},[0.3,0.4]]}])"));
    EXPECT_EQ(mixed[0].points, (QList<QPointF>{{0.1, 0.2}, {0.3, 0.4}}));
}

TEST(ClientPenOverlayDrawings, WidthAndColourDefaults) {
    struct Case {
        const char* json;
        double width;
        QColor color;
    };
    const QString pts = QStringLiteral(R"("paths":[[0,0],[1,1]])");
    const std::vector<Case> cases = {
        {"{%1}", 3.0, QColor(0xFF, 0x3B, 0x30)},
        {R"({%1,"width":1})", 1.0, QColor(0xFF, 0x3B, 0x30)},
        {R"({%1,"strokeWidth":5})", 5.0, QColor(0xFF, 0x3B, 0x30)},
        {R"({%1,"width":"8","strokeWidth":5})", 5.0, QColor(0xFF, 0x3B, 0x30)},
        {R"({%1,"width":7,"strokeWidth":5})", 7.0, QColor(0xFF, 0x3B, 0x30)},
        {R"({%1,"color":12345})", 3.0, QColor(0xFF, 0x3B, 0x30)},
        {R"({%1,"color":"#00f"})", 3.0, kSystemRed},
        {R"({%1,"color":" #0a84ff\n"})", 3.0, QColor(0x0A, 0x84, 0xFF)},
        // A width beyond the cap is drawn at the cap.
        {R"({%1,"width":1e300})", ClientPenOverlayDrawings::maxWidth, QColor(0xFF, 0x3B, 0x30)},
    };
    for (const Case& c : cases) {
        const QString json = QStringLiteral("[") + QString::fromUtf8(c.json).arg(pts) + QStringLiteral("]");
        const auto strokes = parse(json);
        ASSERT_EQ(strokes.size(), 1) << c.json;
        EXPECT_DOUBLE_EQ(strokes[0].width, c.width) << c.json;
        EXPECT_EQ(strokes[0].color, c.color) << c.json;
    }
}

TEST(ClientPenOverlayDrawings, HexColours) {
    struct Case {
        const char* text;
        std::optional<QColor> color;
    };
    const std::vector<Case> cases = {
        {"#FF0000", QColor(255, 0, 0)},
        {"00ff7f", QColor(0, 255, 127)},                       // no "#", lower case
        {"  #12abEF \n", QColor(0x12, 0xAB, 0xEF)},            // spaces and a line break around it
        {"#11223380", QColor(0x11, 0x22, 0x33, 0x80)},         // eight digits: the last two are opacity
        {"#fff", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"# 123456", std::nullopt},                            // seven characters after the "#"
        {"##123456", std::nullopt},
        {"", std::nullopt},
        // Six or eight characters are read as a hexadecimal scanner reads them: digits up to the
        // first other character, after leading white space and an optional "0x".
        {"#12ZZ34", QColor(0, 0, 0x12)},
        {"0x1234", QColor(0, 0x12, 0x34)},
        {"0X00FF00", QColor(0, 0, 0xFF, 0)},
        {"#  12ab", QColor(0, 0x12, 0xAB)},
        {"0xZZZZ", QColor(0, 0, 0)},                           // the "0" is a digit read
        {"ZZ1234", std::nullopt},
        {"-12345", std::nullopt},
        {"#12345\u0301", std::nullopt},                        // five characters as read
    };
    for (const Case& c : cases) {
        const auto got = colorFromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(got.has_value(), c.color.has_value()) << c.text;
        if (got && c.color) {
            EXPECT_EQ(got->rgba(), c.color->rgba()) << c.text;
        }
    }
    EXPECT_NEAR(colorFromHex(QStringLiteral("#11223380"))->alphaF(), 128.0 / 255.0, 1e-6);
    const auto strokes = parse(QStringLiteral(R"([{"color":"#12ZZ34","paths":[[0,0],[1,1]]},{"color":"ZZ1234","paths":[[0,0],[1,1]]}])"));
    ASSERT_EQ(strokes.size(), 2);
    EXPECT_EQ(strokes[0].color, QColor(0, 0, 0x12));
    EXPECT_EQ(strokes[1].color, kSystemRed);
}

TEST(ClientPenOverlayDrawings, HostileInputIsCapped) {
    // Many strokes, huge strokes: kept to the caps, in order.
    QString many = QStringLiteral("[");
    for (int i = 0; i < ClientPenOverlayDrawings::maxStrokes + 50; ++i)
        many += QStringLiteral(R"({"width":%1,"paths":[[0,0],[1,1]]},)").arg(i);
    many.chop(1);
    many += QLatin1Char(']');
    const auto strokes = parse(many);
    ASSERT_EQ(strokes.size(), ClientPenOverlayDrawings::maxStrokes);
    EXPECT_DOUBLE_EQ(strokes[4].width, 4.0);

    QString longStroke = QStringLiteral(R"([{"paths":[)");
    for (int i = 0; i < ClientPenOverlayDrawings::maxPointsPerStroke + 10; ++i) longStroke += QStringLiteral("[0.5,0.5],");
    longStroke.chop(1);
    longStroke += QStringLiteral("]}]");
    EXPECT_EQ(parse(longStroke)[0].points.size(), ClientPenOverlayDrawings::maxPointsPerStroke);

    // Text beyond the size cap is not parsed at all.
    QString huge = QStringLiteral(R"([{"paths":[[0,0],[1,1]],"pad":")");
    huge += QString(ClientPenOverlayDrawings::maxTextChars, QLatin1Char('a'));
    huge += QStringLiteral("\"}]");
    EXPECT_TRUE(parse(huge).isEmpty());
}

TEST(ClientPenOverlayView, DrawsStrokesScaledToItsFrameAtFixedWidth) {
    ClientPenOverlayView view(QStringLiteral(R"([{"paths":[{"x":0.1,"y":0.5},{"x":0.9,"y":0.5}]},)"
                                             R"({"color":"#0000FF","width":1,"points":[[0.5,0.1],[0.5,0.3]]},)"
                                             R"({"color":"#00FF00","width":9,"paths":[[0.2,0.8]]}])"),
                              QSize(1000, 1000), QSizeF(400, 300));
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(view.parsedDrawings().isEmpty());  // parsed when first shown
    QImage img = render(view, QSize(400, 300));
    ASSERT_EQ(view.parsedDrawings().size(), 3);
    // The horizontal line across the middle, 3 points thick, in #FF3B30; the photo elsewhere.
    EXPECT_EQ(QColor(img.pixel(200, 150)), QColor(0xFF, 0x3B, 0x30));
    EXPECT_NEAR(verticalRun(img, 200, 150), 3, 1);
    EXPECT_EQ(QColor(img.pixel(20, 150)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(200, 100)), QColor(Qt::white));
    // The blue one is drawn at the 2-point minimum; the single-point stroke is not drawn.
    EXPECT_EQ(qBlue(img.pixel(200, 60)), 255);
    EXPECT_EQ(QColor(img.pixel(80, 240)), QColor(Qt::white));

    // A new frame redraws the same strokes scaled to it, with the same line width.
    img = render(view, QSize(800, 200));
    EXPECT_EQ(QColor(img.pixel(400, 100)), QColor(0xFF, 0x3B, 0x30));
    EXPECT_EQ(QColor(img.pixel(75, 100)), QColor(Qt::white));  // past the round cap
    EXPECT_EQ(QColor(img.pixel(82, 100)), QColor(0xFF, 0x3B, 0x30));
    EXPECT_NEAR(verticalRun(img, 400, 100), 3, 1);

    // Garbage draws nothing.
    ClientPenOverlayView garbage(QStringLiteral("[1]"), QSize(1000, 1000), QSizeF(400, 300));
    img = render(garbage, QSize(400, 300));
    EXPECT_TRUE(garbage.parsedDrawings().isEmpty());
    EXPECT_EQ(QColor(img.pixel(200, 150)), QColor(Qt::white));
}

TEST(ClientPenOverlayView, ExtremeCoordinatesDrawWithoutHanging) {
    ClientPenOverlayView view(QStringLiteral(R"([{"paths":[[-1e300,0.5],[1e300,0.5],[0.5,1e15],[0.5,-1e15]]}])"),
                              QSize(1000, 1000), QSizeF(200, 200));
    const QImage img = render(view, QSize(200, 200));
    EXPECT_EQ(view.parsedDrawings().size(), 1);
    EXPECT_EQ(img.size(), QSize(200, 200));
}

// Simplified to what the screen shows: points on a line go, corners that show stay, and every
// kept point is one of the stroke's own.
TEST(ClientPenOverlayDrawings, PreparedStrokesKeepWhatTheScreenShows) {
    ClientPenOverlayView::PenStroke line{Qt::red, 3.0, {}};
    for (int i = 0; i <= 10000; ++i) line.points << QPointF(0.1 + 0.8 * i / 10000.0, 0.5);
    ClientPenOverlayView::PenStroke zigzag{Qt::blue, 3.0, {}};
    for (int i = 0; i <= 40; ++i) zigzag.points << QPointF(0.1 + i * 0.02, i % 2 ? 0.51 : 0.5);  // 3 px teeth at 300 px
    ClientPenOverlayView::PenStroke dot{Qt::green, 3.0, {QPointF(0.3, 0.3), QPointF(0.3, 0.3)}};
    const auto prepared = ClientPenOverlayDrawings::prepare({line, zigzag, dot}, QSizeF(400, 300), 1.0);
    ASSERT_EQ(prepared.size(), 3);
    ASSERT_EQ(prepared[0].segments.size(), 1);
    EXPECT_EQ(prepared[0].segments[0], QLineF(40, 150, 360, 150));
    EXPECT_EQ(prepared[1].segments.size(), 40);
    EXPECT_EQ(prepared[2].segments.size(), 1);  // still drawn, as a dot
    EXPECT_DOUBLE_EQ(prepared[0].width, 3.0);
}

// Painted again at the size it was drawn for, the overlay shows the picture it made then; a new
// size makes a new one.
TEST(ClientPenOverlayView, RepaintsAtOneSizeFromThePictureMadeForIt) {
    ClientPenOverlayView view(QStringLiteral(R"([{"paths":[[0.1,0.5],[0.9,0.5],[0.5,0.9]]}])"), QSize(1000, 1000),
                              QSizeF(400, 300));
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage first = view.grab().toImage();
    const qint64 made = view.shownPicture().cacheKey();
    ASSERT_FALSE(view.shownPicture().isNull());
    EXPECT_TRUE(isRedish(first.pixel(200, 150)));
    const QImage again = view.grab().toImage();
    EXPECT_EQ(view.shownPicture().cacheKey(), made);
    EXPECT_EQ(again, first);

    view.resize(600, 300);
    EXPECT_TRUE(isRedish(view.grab().toImage().pixel(300, 150)));
    const qint64 resized = view.shownPicture().cacheKey();
    EXPECT_NE(resized, made);
    view.grab();
    EXPECT_EQ(view.shownPicture().cacheKey(), resized);
}

// A scribble at every cap is cut to the segments and the length of line a frame is drawn with.
TEST(ClientPenOverlayDrawings, AHugeScribbleIsCutToTheDrawingBounds) {
    QRandomGenerator random(7);
    QList<ClientPenOverlayView::PenStroke> strokes;
    for (int s = 0; s < 10; ++s) {
        ClientPenOverlayView::PenStroke stroke{QColor(255, 0, 0, 128), ClientPenOverlayDrawings::maxWidth, {}};
        for (int i = 0; i < ClientPenOverlayDrawings::maxPointsPerStroke; ++i)
            stroke.points << QPointF(random.generateDouble(), random.generateDouble());
        strokes << stroke;
    }
    const QSizeF frame(1400, 900);
    for (const qreal dpr : {1.0, 2.0}) {
        qsizetype segments = 0;
        double length = 0;
        for (const auto& stroke : ClientPenOverlayDrawings::prepare(strokes, frame, dpr))
            for (const QLineF& segment : stroke.segments) {
                ++segments;
                length += segment.length();
            }
        EXPECT_GT(segments, 100) << dpr;
        EXPECT_LE(segments, ClientPenOverlayDrawings::maxDrawnSegments) << dpr;
        const double diagonal = std::hypot(frame.width(), frame.height());
        EXPECT_LE(length, ClientPenOverlayDrawings::maxDrawnPerimeters * 2 * (frame.width() + frame.height()) / dpr + diagonal)
            << dpr;
    }
}
