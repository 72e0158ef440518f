#include "model/AppTheme.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <limits>

using namespace AppTheme;

TEST(AppTheme, DisplayScaleFromSettingOrScreen) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double uiScale;
        std::optional<double> screen;
        double factor;
    };
    const Case cases[] = {
        {1.2, 1512, 1.2},   {2.0, 1512, 1.5},     {0.5, 3840, 0.7},    {0.7, std::nullopt, 0.7},
        {0, 1512, 0.85},    {0, 3840, 1.0},       {0, 3200, 1.0},      {0, 2720, 0.85},
        {0, 3008, 0.94},    {0, std::nullopt, 0.85}, {-1, 3840, 1.0},  {nan, 3840, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(computeDisplayScale(c.uiScale, c.screen), c.factor)
            << "uiScale " << c.uiScale << " screen " << c.screen.value_or(-1);
    }
}

TEST(AppTheme, SizesRoundHalvesAwayFromZero) {
    // base: expected at 0.85, 1.0, 1.5 (and 0.7, 1.2 for the settings' edges)
    struct Row {
        double base;
        double at085, at1, at15;
    };
    const Row rows[] = {{30, 26, 30, 45}, {15, 13, 15, 23}, {17, 14, 17, 26}, {12, 10, 12, 18},
                        {13, 11, 13, 20}, {14, 12, 14, 21}, {15, 13, 15, 23}, {16, 14, 16, 24}};
    for (const Row& r : rows) {
        EXPECT_EQ(scaled(r.base, 0.85), r.at085) << r.base;
        EXPECT_EQ(scaled(r.base, 1.0), r.at1) << r.base;
        EXPECT_EQ(scaled(r.base, 1.5), r.at15) << r.base;
    }
    EXPECT_EQ(scaled(15, 0.7), 11);
    EXPECT_EQ(scaled(30, 1.2), 36);
    EXPECT_EQ(scaled(14, 1.2), 17);
}

// The only test in this program that reads the live factor, so its first use happens here.
TEST(AppTheme, FactorIsFixedAtFirstUse) {
    UserDefaults::standard().setDouble("uiScale", 1.2);
    EXPECT_DOUBLE_EQ(displayScale(), 1.2);
    EXPECT_EQ(buttonHeight(), 36);
    EXPECT_EQ(fontBody(), 17);
    UserDefaults::standard().setDouble("uiScale", 2.0);
    EXPECT_DOUBLE_EQ(displayScale(), 1.2);
    EXPECT_EQ(fontHeading(), 19);
    EXPECT_EQ(fontSubhead(), iconSmall());
    UserDefaults::standard().removeObject("uiScale");
}

TEST(AppTheme, Colours) {
    EXPECT_EQ(accent(), QColor(10, 132, 255));
    EXPECT_FLOAT_EQ(accent().redF(), 10 / 255.0f);
    EXPECT_EQ(rawBadge(), success());
    EXPECT_EQ(spBadge(), error());
    EXPECT_EQ(spPickBorder(), error());
    EXPECT_EQ(starGold(), QColor(255, 184, 0));
    EXPECT_EQ(gradeColor(QualityAnalysis::Grade::good), success());
    EXPECT_EQ(gradeColor(QualityAnalysis::Grade::problem), error());
    EXPECT_EQ(gradeColor(QualityAnalysis::Grade::average), systemYellow());
    EXPECT_NE(gradeColor(QualityAnalysis::Grade::average), warning());
    EXPECT_NEAR(starEmpty().alphaF(), 0.25, 0.01);
    // Dimmer than the secondary grey, and still readable (the reading contrast is checked on
    // screen by the application's tests).
    EXPECT_LT(textDim().alphaF(), textSecondary().alphaF());
    EXPECT_EQ(badgeColor("orange"), systemOrange());
    EXPECT_EQ(badgeColor("gray"), systemGray());
    EXPECT_EQ(badgeColor("blue"), systemBlue());
    EXPECT_EQ(badgeColor("unknown"), systemBlue());
}

// A restyle follows every new appearance the application's palette turns to, and not the widget's
// own palette or style sheet changes.
TEST(AppTheme, FollowAppearanceRestylesOnANewAppearanceOnly) {
    const QPalette original = QApplication::palette();
    QLabel label(QStringLiteral("보조"));
    int restyles = 0;
    followAppearance(&label, [&] { ++restyles; });
    ASSERT_EQ(restyles, 1);

    QPalette textChanged = original;
    textChanged.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QPalette windowChanged = textChanged;
    windowChanged.setColor(QPalette::Window, QColor(250, 250, 250));
    const struct {
        const char* what;
        std::function<void()> change;
        int restyles;
    } cases[] = {
        {"own style sheet", [&] { label.setStyleSheet(QStringLiteral("color: #808080;")); }, 1},
        {"own palette", [&] { QPalette p = label.palette(); p.setColor(QPalette::WindowText, Qt::red); label.setPalette(p); }, 1},
        {"text colour", [&] { QApplication::setPalette(textChanged); }, 2},
        {"window colour only", [&] { QApplication::setPalette(windowChanged); }, 3},
        {"back", [&] { QApplication::setPalette(original); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        QTRY_COMPARE_WITH_TIMEOUT(restyles, c.restyles, 20000);
    }
    QApplication::setPalette(original);
}
