// .cube and .3dl reading and the trilinear LUT pass.
#include "video/LUTService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace {

using Map = std::function<std::array<float, 3>(float, float, float)>;

// A .cube of edge n sampling `map` (red fastest).
QByteArray cubeText(int n, const Map& map, const QByteArray& head = {}) {
    QByteArray t = head + "LUT_3D_SIZE " + QByteArray::number(n) + "\n";
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const auto v = map(float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1));
                t += QByteArray::number(v[0], 'f', 6) + " " + QByteArray::number(v[1], 'f', 6) + " " +
                     QByteArray::number(v[2], 'f', 6) + "\n";
            }
    return t;
}

// A .3dl of edge n with `depth`-bit code values: mesh row, then blue varying fastest.
QByteArray threeDlText(int n, const Map& map, int depth = 10, bool meshRow = true) {
    const double top = (1 << depth) - 1;
    QByteArray t = "# written by a grading tool\n";
    if (meshRow) {
        for (int i = 0; i < n; ++i) t += QByteArray::number(int(std::lround(i * 1023.0 / (n - 1)))) + (i + 1 < n ? " " : "\n");
    }
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b) {
                const auto v = map(float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1));
                t += QByteArray::number(std::lround(v[0] * top)) + " " + QByteArray::number(std::lround(v[1] * top)) + " " +
                     QByteArray::number(std::lround(v[2] * top)) + "\n";
            }
    return t;
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString p = dir.filePath(name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return p;
}

const Map identity = [](float r, float g, float b) { return std::array<float, 3>{r, g, b}; };
// Red stays red; green and blue are swapped, so a swapped red/blue order would show.
const Map swapGB = [](float r, float g, float b) { return std::array<float, 3>{r, b, g}; };

std::array<float, 3> entry(const LUTService::LUTData& lut, int r, int g, int b) {
    const auto* f = reinterpret_cast<const float*>(lut.data.constData());
    const qint64 n = lut.dimension;
    const qint64 i = ((b * n + g) * n + r) * 4;
    return {f[i], f[i + 1], f[i + 2]};
}

TEST(LUTService, CubeFiles) {
    QTemporaryDir dir;
    const auto lut33 = LUTService::parseCubeFile(write(dir, "look.cube", cubeText(33, identity)));
    ASSERT_TRUE(lut33);
    EXPECT_EQ(lut33->dimension, 33);
    EXPECT_EQ(lut33->data.size(), 574992);
    EXPECT_EQ(lut33->name, QStringLiteral("look"));

    const struct {
        const char* name;
        QByteArray text;
        bool reads;
        const char* title;
    } cases[] = {
        {"titled", cubeText(2, identity, "TITLE \"Film Look\"\n"), true, "Film Look"},
        {"empty title", cubeText(2, identity, "TITLE \"\"\n"), true, "empty title"},
        {"size comment", cubeText(2, identity).replace("LUT_3D_SIZE 2", "LUT_3D_SIZE 2 # points"), false, ""},
        {"crlf tabs", cubeText(2, identity).replace("\n", "\r\n").replace("0.000000 ", "\t0.000000 "), true, "crlf tabs"},
        {"trailing comment", cubeText(2, identity).replace("1.000000\n", "1.000000 # white\n"), true, "trailing comment"},
        {"size 0", cubeText(2, identity).replace("LUT_3D_SIZE 2", "LUT_3D_SIZE 0"), false, ""},
        {"size -4", cubeText(2, identity).replace("LUT_3D_SIZE 2", "LUT_3D_SIZE -4"), false, ""},
        {"size 129", QByteArray("LUT_3D_SIZE 129\n0 0 0\n"), false, ""},
        {"no size", cubeText(2, identity).replace("LUT_3D_SIZE 2\n", ""), false, ""},
        {"1D only", QByteArray("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"), false, ""},
        {"short", cubeText(2, identity).replace("1.000000 1.000000 1.000000\n", "1.0 1.0\n"), false, ""},
        {"not utf8", QByteArray("LUT_3D_SIZE 2\n\xff\xfe\n"), false, ""},
    };
    for (const auto& c : cases) {
        const auto lut = LUTService::parseCubeFile(write(dir, QString::fromLatin1(c.name) + ".cube", c.text));
        EXPECT_EQ(lut.has_value(), c.reads) << c.name;
        if (lut && c.reads) EXPECT_EQ(lut->name, QString::fromUtf8(c.title)) << c.name;
    }
    // Four numbers: the fourth is ignored.
    const auto four = LUTService::parseCubeText(QStringLiteral("LUT_3D_SIZE 1\n0.1 0.2 0.3 0.4\n"), "x");
    ASSERT_TRUE(four);
    EXPECT_FLOAT_EQ(entry(*four, 0, 0, 0)[2], 0.3f);
    // The extension picks the parser, in any case; anything else is read as .cube.
    EXPECT_TRUE(LUTService::parseFile(write(dir, "upper.CUBE", cubeText(2, identity))));
    EXPECT_TRUE(LUTService::parseFile(write(dir, "plain.txt", cubeText(2, identity))));
}

TEST(LUTService, DomainIsApplied) {
    // Input 0...2 maps onto the table: mid grey (0.5) reads the table at a quarter.
    const QString text = QString::fromLatin1(cubeText(5, identity, "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n"));
    const auto lut = LUTService::parseCubeText(text, "d");
    ASSERT_TRUE(lut);
    const LUTService::Lut3D prepared(*lut);
    QImage grey(1, 1, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    prepared.apply(grey);
    EXPECT_NEAR(qRed(grey.pixel(0, 0)) / 255.0, 0.25, 0.01);
}

TEST(LUTService, ThreeDlFiles) {
    QTemporaryDir dir;
    // Real-world layout: comment, mesh row, 10-bit rows with blue fastest.
    const auto lut = LUTService::parse3dlFile(write(dir, "grade.3dl", threeDlText(17, swapGB)));
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->dimension, 17);
    EXPECT_EQ(lut->name, QStringLiteral("grade"));
    // Pure red maps to pure red, pure green to pure blue: nothing swapped.
    const auto red = entry(*lut, 16, 0, 0);
    EXPECT_NEAR(red[0], 1.0, 1e-3);
    EXPECT_NEAR(red[1], 0.0, 1e-3);
    EXPECT_NEAR(red[2], 0.0, 1e-3);
    const auto green = entry(*lut, 0, 16, 0);
    EXPECT_NEAR(green[2], 1.0, 1e-3);
    EXPECT_NEAR(green[1], 0.0, 1e-3);

    // 12-bit values are divided by 4095 even when the brightest is below it.
    const Map dim = [](float r, float g, float b) { return std::array<float, 3>{r * 0.9f, g * 0.9f, b * 0.9f}; };
    const auto twelve = LUTService::parse3dlFile(write(dir, "twelve.3dl", threeDlText(5, dim, 12)));
    ASSERT_TRUE(twelve);
    EXPECT_NEAR(entry(*twelve, 4, 4, 4)[0], 0.9, 1e-3);
    // Floating-point values stand as they are.
    const auto floats = LUTService::parse3dlText(QStringLiteral("0 0 0\n0 0 0.5\n0 0.5 0\n0 0.5 0.5\n0.5 0 0\n0.5 0 0.5\n0.5 0.5 0\n0.5 0.5 0.5\n"), "f");
    ASSERT_TRUE(floats);
    EXPECT_FLOAT_EQ(entry(*floats, 1, 1, 1)[0], 0.5f);
    // Not a cube, nothing at all.
    EXPECT_FALSE(LUTService::parse3dlText(QStringLiteral("0 0 0\n1 1 1\n"), "x"));
    EXPECT_FALSE(LUTService::parse3dlText(QStringLiteral("# nothing\n"), "x"));
}

TEST(LUTService, LargeFilesAreRefusedUnread) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.cube"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.resize(LUTService::maxFileBytes + 1);
    f.close();
    EXPECT_FALSE(LUTService::parseCubeFile(path));
}

TEST(LUTService, TablesLargerThanAnyRealOneAreRefusedAndSaySo) {
    QTemporaryDir dir;
    // The largest tables in use (65 points a side) read in both formats.
    const auto cube65 = LUTService::parseFile(write(dir, "big.cube", cubeText(65, swapGB)));
    ASSERT_TRUE(cube65);
    EXPECT_EQ(cube65->dimension, 65);
    const auto dl65 = LUTService::parseFile(write(dir, "big.3dl", threeDlText(65, swapGB, 12)));
    ASSERT_TRUE(dl65);
    EXPECT_EQ(dl65->dimension, 65);
    // A .3dl one point a side beyond the limit (129³ rows) is refused, with the reason.
    const qint64 rows = 129LL * 129 * 129;
    QString why;
    EXPECT_FALSE(LUTService::parseFile(write(dir, "huge.3dl", QByteArray("0 0 0\n").repeated(rows)), &why));
    EXPECT_EQ(why, QStringLiteral("LUT가 너무 큽니다 (한 변 최대 128칸)"));
    why.clear();
    EXPECT_FALSE(LUTService::parseFile(write(dir, "huge.cube", "LUT_3D_SIZE 129\n" + QByteArray("0 0 0\n").repeated(rows)), &why));
    EXPECT_FALSE(why.isEmpty());
    // A table that is merely malformed gives no size reason.
    why.clear();
    EXPECT_FALSE(LUTService::parseFile(write(dir, "short.3dl", "0 0 0\n1 1 1\n"), &why));
    EXPECT_TRUE(why.isEmpty());
}

TEST(LUTService, TrilinearPass) {
    const auto invert = LUTService::parseCubeText(
        QString::fromLatin1(cubeText(17, [](float r, float g, float b) { return std::array<float, 3>{1 - r, 1 - g, 1 - b}; })), "inv");
    const auto swap = LUTService::parseCubeText(QString::fromLatin1(cubeText(9, swapGB)), "swap");
    ASSERT_TRUE(invert && swap);
    QImage image(64, 3, QImage::Format_RGB32);
    for (int x = 0; x < 64; ++x) {
        image.setPixel(x, 0, qRgb(x * 4, 0, 0));
        image.setPixel(x, 1, qRgb(0, x * 4, 255));
        image.setPixel(x, 2, qRgb(x * 4, x * 2, x));
    }
    QImage inverted = image;
    LUTService::Lut3D(*invert).apply(inverted);
    QImage swapped = image;
    LUTService::Lut3D(*swap).apply(swapped);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb in = image.pixel(x, y);
            const QRgb inv = inverted.pixel(x, y);
            EXPECT_NEAR(qRed(inv), 255 - qRed(in), 1);
            EXPECT_NEAR(qBlue(inv), 255 - qBlue(in), 1);
            const QRgb sw = swapped.pixel(x, y);
            EXPECT_NEAR(qRed(sw), qRed(in), 1);
            EXPECT_NEAR(qGreen(sw), qBlue(in), 1);
            EXPECT_NEAR(qBlue(sw), qGreen(in), 1);
        }
}

}  // namespace
