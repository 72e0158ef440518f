#include "model/Icons.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// Every symbol the photo, folder, grid-background and copy/cut/paste menus ask for.
const QStringList menuSymbols{
    "sparkle.magnifyingglass", "doc.on.doc",   "scissors",        "doc.on.clipboard",
    "folder.fill.badge.plus",  "folder.badge.plus", "star.fill",  "star.slash",
    "tag.fill",                "xmark.circle", "circle.fill",     "cloud",
    "square.and.arrow.up",     "arrow.triangle.2.circlepath",     "doc.badge.gearshape",
    "pencil",                  "rotate.right", "folder",          "folder.fill",
    "arrow.up.forward.app",    "app",          "ellipsis.circle", "camera.aperture", "camera.metering.matrix",
    "eye",                     "eye.slash",    "trash",           "arrow.up.circle",
};

// Counts the pixels that are painted, and those painted close to the given colour.
std::pair<int, int> inkedPixels(const QPixmap& pm, const QColor& color) {
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0, matching = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 200) continue;
            ++inked;
            if (qAbs(c.red() - color.red()) < 8 && qAbs(c.green() - color.green()) < 8 &&
                qAbs(c.blue() - color.blue()) < 8)
                ++matching;
        }
    return {inked, matching};
}

} // namespace

TEST(Icons, EveryMenuSymbolHasADrawingThatPaintsInTheAskedColour) {
    const QColor ink(20, 120, 220);
    for (const QString& name : menuSymbols) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(Icons::has(name));
        const QPixmap pm = Icons::pixmap(name, ink, 32);
        const auto [inked, matching] = inkedPixels(pm, ink);
        // A drawing that fails to parse paints nothing; one that ignores the colour paints white.
        EXPECT_GT(inked, 20);
        EXPECT_EQ(matching, inked);
    }
}

TEST(Icons, UnknownNamesHaveNoDrawingAndGiveAnEmptyPixmap) {
    for (const QString name : {"no.such.symbol", "", "trash.svg"}) {
        EXPECT_FALSE(Icons::has(name)) << name.toStdString();
        EXPECT_EQ(inkedPixels(Icons::pixmap(name, Qt::black, 16), Qt::black).first, 0);
    }
}

TEST(Icons, MenuSymbolNamesTheActionAndDrawsInTheMenuTextColour) {
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    QAction plain(QStringLiteral("복사"));
    Icons::setMenuSymbol(&plain, QStringLiteral("doc.on.doc"));
    EXPECT_EQ(plain.property("symbol").toString(), QStringLiteral("doc.on.doc"));
    EXPECT_FALSE(plain.property("destructive").toBool());
    const QPixmap pm = plain.icon().pixmap(16, 16);
    const auto [inked, matching] = inkedPixels(pm, text);
    EXPECT_GT(inked, 0);
    EXPECT_EQ(matching, inked);

    QAction trash(QStringLiteral("휴지통으로 이동"));
    Icons::setMenuSymbol(&trash, QStringLiteral("trash"), true);
    EXPECT_TRUE(trash.property("destructive").toBool());
    const QImage img = trash.icon().pixmap(16, 16).toImage();
    bool red = false;
    for (int y = 0; y < img.height() && !red; ++y)
        for (int x = 0; x < img.width() && !red; ++x) {
            const QColor c = img.pixelColor(x, y);
            red = c.alpha() > 200 && c.red() > 200 && c.green() < 100 && c.blue() < 100;
        }
    EXPECT_TRUE(red);

    // A null action is ignored rather than crashing the menu builder.
    Icons::setMenuSymbol(nullptr, QStringLiteral("trash"));
}
