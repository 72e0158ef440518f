#include "grid/GridActions.h"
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

namespace {
QList<MarkKind> kinds(const QList<Mark>& marks) {
    QList<MarkKind> out;
    for (const auto& m : marks) out << m.kind;
    return out;
}
} // namespace

TEST(GridCellRules, LazyMarksInOrderWithoutSpacePick) {
    PhotoItem p = jpg();
    p.isSpacePicked = true;
    EXPECT_TRUE(lazyPickMarks(p, std::nullopt).isEmpty()) << "that look has no space-pick mark";
    p.isGSelected = true;
    p.colorLabel = ColorLabel::blue;
    p.comments = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    p.quality = analysedWithScore(90);
    p.clientSelected = true;
    p.faceGroupID = 0;
    const auto marks = lazyPickMarks(p, p.id);
    ASSERT_EQ(kinds(marks), (QList<MarkKind>{MarkKind::gSelect, MarkKind::labelDot, MarkKind::comments,
                                             MarkKind::aiPick, MarkKind::client, MarkKind::faceGroup}))
        << "PICK shows only for an automatic pick";
    EXPECT_TRUE(marks[0].uploading);
    EXPECT_FALSE(lazyPickMarks(p, QUuid::createUuid())[0].uploading) << "another photo uploads";
    EXPECT_EQ(marks[2].text, QStringLiteral("3"));
    EXPECT_EQ(marks[5].text, QStringLiteral("1")) << "face group 0 reads 1";
}

TEST(GridCellRules, ClientChipFromAnyClientMark) {
    struct Case {
        const char* name;
        std::function<void(PhotoItem&)> edit;
        bool chip;
        const char* text;
        bool pen;
    };
    const Case cases[] = {
        {"nothing from the client", [](PhotoItem&) {}, false, "", false},
        {"picked, no name", [](PhotoItem& p) { p.clientSelected = true; }, true, "고객", false},
        {"picked, empty name", [](PhotoItem& p) { p.clientSelected = true; p.clientName = QString(); }, true, "고객", false},
        {"comment with a name", [](PhotoItem& p) { p.clientComments = {"더 밝게"}; p.clientName = QStringLiteral("민지"); },
         true, "민지", false},
        {"drawing only", [](PhotoItem& p) { p.clientPenDrawingsJSON = QStringLiteral("[]"); }, true, "고객", true},
        {"rating alone is no mark", [](PhotoItem& p) { p.clientRating = 4; }, false, "", false},
    };
    for (const Case& c : cases) {
        PhotoItem p = jpg();
        c.edit(p);
        EXPECT_EQ(hasClientMarks(p), c.chip) << c.name;
        const auto marks = lazyPickMarks(p, std::nullopt);
        ASSERT_EQ(marks.size(), c.chip ? 1 : 0) << c.name;
        if (!c.chip) continue;
        EXPECT_EQ(marks[0].kind, MarkKind::client) << c.name;
        EXPECT_EQ(marks[0].text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(marks[0].pen, c.pen) << c.name;
    }
}

TEST(GridCellRules, DevelopBadgeAsksTheDevelopHook) {
    GridActions::shared() = GridActions{};
    PhotoItem p = jpg();
    EXPECT_FALSE(showsDevelopBadge(p)) << "no develop settings known: nothing drawn";
    QStringList asked;
    GridActions::shared().hasDevelopAdjustments = [&](const QString& path) {
        asked << path;
        return path.endsWith(QStringLiteral("A.JPG"));
    };
    p.rawURL = QStringLiteral("/s/A.CR2");
    EXPECT_TRUE(showsDevelopBadge(p));
    EXPECT_EQ(asked, QStringList{QStringLiteral("/s/A.JPG")}) << "looked up by the primary file";
    EXPECT_FALSE(showsDevelopBadge(jpg(QStringLiteral("B.JPG"))));
    PhotoItem folder = jpg(QStringLiteral("A.JPG"));
    folder.isFolder = true;
    EXPECT_FALSE(showsDevelopBadge(folder));
    GridActions::shared() = GridActions{};
}

TEST(GridCellRules, LazyBorderAndInnerRing) {
    struct Case {
        const char* name;
        ColorLabel label;
        int rating;
        bool client;
        bool selected, focused;
        QColor border;             // invalid: no plain border
        std::optional<Ring> ring;
    };
    QColor sel07 = AppTheme::selectionBorder();
    sel07.setAlphaF(0.7f);
    QColor sel09 = AppTheme::selectionBorder();
    sel09.setAlphaF(0.9f);
    const Case cases[] = {
        {"label, focused", ColorLabel::red, 0, false, false, true, QColor(255, 69, 58), Ring{AppTheme::focusBorder(), 2.5}},
        {"rating 5, selected", ColorLabel::none, 5, false, true, false, AppTheme::ratingFiveBorder(), Ring{sel09, 2}},
        {"rating 4, focused", ColorLabel::none, 4, false, false, true, AppTheme::focusBorder(), std::nullopt},
        {"focused and selected", ColorLabel::green, 0, false, true, true, AppTheme::systemGreen(),
         Ring{AppTheme::focusBorder(), 2.5}},
        {"selected, plain", ColorLabel::none, 2, false, true, false, sel07, std::nullopt},
        {"client, selected, no label", ColorLabel::none, 3, true, true, false, QColor(), std::nullopt},
        {"client with a label", ColorLabel::blue, 0, true, false, false, QColor(), std::nullopt},
    };
    for (const Case& c : cases) {
        PhotoItem p = jpg();
        p.colorLabel = c.label;
        p.rating = c.rating;
        p.clientSelected = c.client;
        const SelectionLook look = lazyLook(p, c.selected, c.focused);
        EXPECT_EQ(look.clientGradient, c.client) << c.name;
        if (c.border.isValid()) {
            EXPECT_EQ(look.border, c.border) << c.name;
            EXPECT_EQ(look.borderWidth, 3) << c.name;
        } else {
            EXPECT_EQ(look.borderWidth, 0) << c.name;
        }
        const auto ring = lazyRing(p, c.selected, c.focused);
        EXPECT_EQ(ring.has_value(), c.ring.has_value()) << c.name;
        if (ring && c.ring) {
            EXPECT_EQ(ring->color, c.ring->color) << c.name;
            EXPECT_DOUBLE_EQ(ring->width, c.ring->width) << c.name;
        }
    }
}

TEST(GridCellRules, ClientFieldsCountAsDrawn) {
    const PhotoItem base = jpg();
    const std::vector<std::function<void(PhotoItem&)>> edits{
        [](PhotoItem& p) { p.clientSelected = true; },
        [](PhotoItem& p) { p.clientComments = {QStringLiteral("c")}; },
        [](PhotoItem& p) { p.clientPenDrawingsJSON = QStringLiteral("[]"); },
        [](PhotoItem& p) { p.clientName = QStringLiteral("n"); },
        [](PhotoItem& p) { p.videoDuration = 3.0; },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        PhotoItem changed = base;
        edits[i](changed);
        EXPECT_TRUE(drawnFieldsDiffer(base, changed)) << "edit " << i;
    }
}

TEST(GridCellRules, LazyHoverTintsOnlyPlainCells) {
    const PhotoItem p = jpg();
    EXPECT_EQ(lazyLook(p, false, false, true).background, AppTheme::hoverBg());
    EXPECT_NEAR(lazyLook(p, true, false, true).background.alphaF(), 0.22, 0.01) << "selected stays selected";
    EXPECT_NEAR(lazyLook(p, false, true, true).background.alphaF(), 0.35, 0.01);
}

TEST(GridCellRules, LazySceneChipScoreColours) {
    struct Case { int score; QColor colour; };
    for (const Case& c : {Case{80, AppTheme::systemGreen()}, Case{79, AppTheme::systemYellow()},
                          Case{50, AppTheme::systemYellow()}, Case{49, QColor(255, 69, 58)}}) {
        PhotoItem p = jpg();
        p.sceneTag = QStringLiteral("인물");
        p.aiScore = c.score;
        const auto chip = lazySceneChip(p);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->score, c.score);
        EXPECT_EQ(chip->scoreColor, c.colour) << c.score;
        EXPECT_EQ(chip->background, QColor(0, 0, 0, 128));
    }
    PhotoItem both = jpg();
    both.sceneTag = QStringLiteral("인물");
    both.aiCategory = QStringLiteral("웨딩");
    const auto chip = lazySceneChip(both);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->label, QStringLiteral("웨딩"));
    EXPECT_FALSE(chip->score);
    EXPECT_EQ(chip->background.rgb(), AppTheme::systemPurple().rgb());
    EXPECT_FALSE(lazySceneChip(jpg()));
}

TEST(GridCellRules, NameTakesUpToTwoLinesThenGivesWayInTheMiddle) {
    const auto perChar = [](int from, int to) { return double(to - from); };  // one unit a character
    struct Case { QString name; double width; NameLines expected; };
    const QString ell(QChar(0x2026));
    const Case cases[] = {
        {"IMG_1.JPG", 10, {"IMG_1.JPG", ""}},
        {"ABCDEFGHIJKLMN.JPG", 10, {"ABCDEFGHIJ", "KLMN.JPG"}},
        {"ABCDEFGHIJKLMNOPQRSTU.JPG", 10, {"ABCDEFGHIJ", ell + "QRSTU.JPG"}},  // the end of the name stays
        {"ABC", 0.5, {"A", ell}},  // narrower than a character: still one of them
        {"", 10, {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(twoLineName(c.name, c.width, perChar, 1), c.expected) << c.name.toStdString();
    // A pair of UTF-16 halves is never split at the break.
    const QString emoji = QStringLiteral("ABCDEFGHI") + QString::fromUcs4(U"\U0001F4F7") + QStringLiteral("XYZ");
    const NameLines lines = twoLineName(emoji, 10, perChar, 1);
    EXPECT_EQ(lines.first, QStringLiteral("ABCDEFGHI"));
    EXPECT_EQ(lines.first + lines.second, emoji);
}

TEST(GridCellRules, MarkSizesGrowWithTheThumbnailAboveTheirFloors) {
    const MarkSizes small = MarkSizes::forSize(80);
    const MarkSizes large = MarkSizes::forSize(300);
    // Floors at small sizes.
    EXPECT_DOUBLE_EQ(small.gLetter, 8);
    EXPECT_DOUBLE_EQ(small.gIcon, 7);
    EXPECT_DOUBLE_EQ(small.clientText, 7);
    EXPECT_DOUBLE_EQ(small.penIcon, 7);
    EXPECT_DOUBLE_EQ(small.aiScore, 6);
    EXPECT_DOUBLE_EQ(small.labelDot, 10);
    EXPECT_DOUBLE_EQ(small.playIcon, 20);
    EXPECT_DOUBLE_EQ(small.durationLabel, 8);
    EXPECT_DOUBLE_EQ(small.starRow, 20);
    // Factors of S above them.
    EXPECT_DOUBLE_EQ(large.gLetter, 21);
    EXPECT_DOUBLE_EQ(large.gIcon, 18);
    EXPECT_DOUBLE_EQ(large.commentIcon, 21);
    EXPECT_DOUBLE_EQ(large.clientText, 18);
    EXPECT_DOUBLE_EQ(large.penIcon, 16.5);
    EXPECT_DOUBLE_EQ(large.faceGroup, 18);
    EXPECT_DOUBLE_EQ(large.sceneLabel, 18);
    EXPECT_DOUBLE_EQ(large.aiScore, 15);
    EXPECT_DOUBLE_EQ(large.labelDot, 21);
    EXPECT_DOUBLE_EQ(large.playIcon, 60);
    EXPECT_DOUBLE_EQ(large.durationLabel, 19.5);
    EXPECT_DOUBLE_EQ(large.star, 18);
    EXPECT_DOUBLE_EQ(large.starRow, 22);
}

TEST(GridCellRules, EmptyStateBySymbolAndText) {
    EXPECT_EQ(emptyState(false), (EmptyState{"folder", "폴더를 선택하세요"}));
    EXPECT_EQ(emptyState(true), (EmptyState{"photo.on.rectangle.angled", "표시할 이미지가 없습니다"}));
}
