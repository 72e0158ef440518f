#include "grid/GridCellRules.h"
#include "model/AppTheme.h"

#include <gtest/gtest.h>

using namespace GridCellRules;

namespace {
PhotoItem jpg(const QString& name = QStringLiteral("A.JPG")) {
    PhotoItem p;
    p.jpgURL = QStringLiteral("/s/") + name;
    return p;
}
QStringList texts(const QList<Badge>& badges) {
    QStringList out;
    for (const auto& b : badges) out << b.text;
    return out;
}
QualityAnalysis analysedWithScore(int target) {
    // With an aesthetic score the overall score is ten times it.
    QualityAnalysis q;
    q.isAnalyzed = true;
    q.nimaScore = target / 10.0 + 0.001;
    return q;
}
} // namespace

TEST(GridCellRules, TypeBadgesFollowTheSettingAndCorrection) {
    PhotoItem pair = jpg();
    pair.rawURL = QStringLiteral("/s/A.CR2");
    pair.isCorrected = true;
    EXPECT_EQ(texts(typeBadges(pair, true)), (QStringList{"R+J", "보정"}));
    EXPECT_NEAR(typeBadges(pair, true).at(0).background.alphaF(), 0.85, 0.01);
    EXPECT_TRUE(typeBadges(pair, false).isEmpty());
    EXPECT_EQ(texts(typeBadges(jpg(), true)), QStringList{"JPG"});
}

TEST(GridCellRules, PickBadgesInOrder) {
    PhotoItem p = jpg();
    p.isGSelected = true;
    p.isSpacePicked = true;
    p.comments = {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(texts(pickBadges(p)), (QStringList{"G", "SP", "2"}));
    p.faceGroupID = 0;
    EXPECT_EQ(texts(pickBadges(p)).last(), QStringLiteral("1"));
    EXPECT_TRUE(pickBadges(jpg()).isEmpty());
}

TEST(GridCellRules, GradeByScore) {
    struct Case { int score; const char* text; };
    for (const Case& c : {Case{70, "좋음"}, Case{69, "보통"}, Case{40, "보통"}, Case{39, "문제"}}) {
        PhotoItem p = jpg();
        p.quality = analysedWithScore(c.score);
        ASSERT_EQ(p.quality->score(), c.score);
        const auto grade = gradeBadge(p);
        ASSERT_TRUE(grade) << c.score;
        EXPECT_EQ(grade->text, QString::fromUtf8(c.text)) << c.score;
    }
    PhotoItem unanalysed = jpg();
    unanalysed.quality = QualityAnalysis{};
    EXPECT_FALSE(gradeBadge(unanalysed));
    EXPECT_FALSE(gradeBadge(jpg()));
}

TEST(GridCellRules, SceneBadgeTextAndColour) {
    PhotoItem p = jpg();
    p.sceneTag = QStringLiteral("인물");
    p.aiScore = 80;
    auto badge = sceneBadge(p);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, QStringLiteral("인물 80"));
    EXPECT_EQ(badge->background, QColor(0, 0, 0, 128));
    p.aiCategory = QStringLiteral("풍경");
    badge = sceneBadge(p);
    EXPECT_EQ(badge->text, QStringLiteral("풍경 80"));
    EXPECT_NE(badge->background, QColor(0, 0, 0, 128));
    EXPECT_FALSE(sceneBadge(jpg()));
}

TEST(GridCellRules, SelectionLookPrecedence) {
    const QColor clear(Qt::transparent);
    EXPECT_EQ(selectionLook(false, false, false), (SelectionLook{clear, 0, clear}));
    EXPECT_EQ(selectionLook(true, true, true).border, AppTheme::spPickBorder());
    EXPECT_EQ(selectionLook(false, false, true).background, clear);
    EXPECT_EQ(selectionLook(true, true, false).border, AppTheme::focusBorder());
    EXPECT_NEAR(selectionLook(true, false, false).border.alphaF(), 0.5, 0.01);
    EXPECT_EQ(selectionLook(true, false, false).borderWidth, 3);
    EXPECT_GT(selectionLook(false, true, true).background.alphaF(), selectionLook(true, false, true).background.alphaF());
}

TEST(GridCellRules, DisplayNameFollowsExtensionSetting) {
    PhotoItem pair = jpg(QStringLiteral("IMG_1.JPG"));
    pair.rawURL = QStringLiteral("/s/IMG_1.CR2");
    EXPECT_EQ(displayName(pair, true), QStringLiteral("IMG_1.CR2"));
    EXPECT_EQ(displayName(pair, false), QStringLiteral("IMG_1"));
}

TEST(GridCellRules, EveryDrawnFieldCountsAsAChange) {
    const PhotoItem base = jpg();
    const std::vector<std::function<void(PhotoItem&)>> edits{
        [](PhotoItem& p) { p.rating = 3; },
        [](PhotoItem& p) { p.colorLabel = ColorLabel::red; },
        [](PhotoItem& p) { p.isSpacePicked = true; },
        [](PhotoItem& p) { p.isGSelected = true; },
        [](PhotoItem& p) { p.isCorrected = true; },
        [](PhotoItem& p) { p.sceneTag = QStringLiteral("x"); },
        [](PhotoItem& p) { p.aiCategory = QStringLiteral("x"); },
        [](PhotoItem& p) { p.aiScore = 5; },
        [](PhotoItem& p) { p.comments = {QStringLiteral("c")}; },
        [](PhotoItem& p) { p.faceGroupID = 2; },
        [](PhotoItem& p) { p.rawURL = QStringLiteral("/s/A.CR2"); },
        [](PhotoItem& p) { p.quality = analysedWithScore(50); },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        PhotoItem changed = base;
        edits[i](changed);
        EXPECT_TRUE(drawnFieldsDiffer(base, changed)) << "edit " << i;
    }
    PhotoItem same = base;
    same.keywords = {QStringLiteral("not drawn")};
    EXPECT_FALSE(drawnFieldsDiffer(base, same));
}

TEST(GridCellRules, LazyLookBorderByLabelThenRatingThenFocus) {
    PhotoItem p = jpg();
    EXPECT_EQ(lazyLook(p, false, false).borderWidth, 0);
    EXPECT_EQ(lazyLook(p, true, true).border, AppTheme::focusBorder());
    EXPECT_NEAR(lazyLook(p, true, false).background.alphaF(), 0.22, 0.01);
    EXPECT_NEAR(lazyLook(p, true, true).background.alphaF(), 0.35, 0.01);
    p.rating = 5;
    EXPECT_EQ(lazyLook(p, true, true).border, AppTheme::ratingFiveBorder());
    p.colorLabel = ColorLabel::green;
    EXPECT_EQ(lazyLook(p, true, true).border, AppTheme::systemGreen());
}

TEST(GridCellRules, DurationText) {
    EXPECT_EQ(formatDuration(0), QStringLiteral("0:00"));
    EXPECT_EQ(formatDuration(59.9), QStringLiteral("0:59"));
    EXPECT_EQ(formatDuration(3599), QStringLiteral("59:59"));
    EXPECT_EQ(formatDuration(3600), QStringLiteral("1:00:00"));
    EXPECT_EQ(formatDuration(3725), QStringLiteral("1:02:05"));
}
