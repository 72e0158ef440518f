// What the matching window and the compare notice say.
#include "matching/DisabledGuide.h"
#include "matching/MatchingView.h"

#include <gtest/gtest.h>

TEST(MatchingTexts, ResultMessages) {
    EXPECT_EQ(MatchingView::returnedMessage(1, 2, 1), QStringLiteral("정확:1 유사:2 번호:1 — ★1 별점 적용됨"));
    EXPECT_EQ(MatchingView::returnedMessage(0, 0, 0), QStringLiteral("정확:0 유사:0 번호:0 — ★1 별점 적용됨"));
    struct Case {
        QList<double> similarities;
        const char* message;
    };
    for (const Case& c : QList<Case>{{{0.95}, "평균 유사도: 95% — ★1 별점 적용됨"},
                                     {{1.0, 0.8125}, "평균 유사도: 91% — ★1 별점 적용됨"},
                                     {{}, "평균 유사도: 0% — ★1 별점 적용됨"}})
        EXPECT_EQ(MatchingView::similarityMessage(c.similarities), QString::fromUtf8(c.message));
    EXPECT_EQ(MatchingView::rawValue(MatchingView::MatchMode::aiSimilarity), QStringLiteral("AI 사진 매칭"));
}

TEST(MatchingTexts, UnmatchedRowsStopAtTwenty) {
    auto names = [](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i) out << QStringLiteral("N%1").arg(i);
        return out;
    };
    EXPECT_EQ(MatchingView::unmatchedRows(names(20)).size(), 20);
    const QStringList rows = MatchingView::unmatchedRows(names(21));
    ASSERT_EQ(rows.size(), 21);
    EXPECT_EQ(rows.first(), QStringLiteral("• N0"));
    EXPECT_EQ(rows.last(), QStringLiteral("... 외 1개"));
    EXPECT_TRUE(MatchingView::unmatchedRows({}).isEmpty());
}

TEST(MatchingTexts, CompareNoticeCountsTheSelection) {
    EXPECT_EQ(DisabledGuide::compareDisabledText(0),
              QStringLiteral("2~4장의 사진을 선택해야 비교할 수 있습니다.\n현재 0장 선택됨.\n\nCtrl+클릭으로 여러 장을 선택하세요."));
    EXPECT_TRUE(DisabledGuide::compareDisabledText(7).contains(QStringLiteral("\n현재 7장 선택됨.\n")));
}
