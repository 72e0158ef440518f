// The sheet's own rules: quiz positions, score buckets, stars by score and the time range text.
#include "smart-cull/SmartCullView.h"

#include <gtest/gtest.h>

TEST(SmartCullView, QuizTakesSixPhotosSpreadOverTheVisibleList) {
    const std::pair<int, QList<int>> cases[] = {
        {5, {}},
        {6, {0, 1, 2, 3, 4, 5}},
        {12, {0, 2, 4, 6, 8, 10}},
        {17, {0, 2, 4, 6, 8, 10}},
        {30, {0, 5, 10, 15, 20, 25}},
    };
    for (const auto& [count, positions] : cases) EXPECT_EQ(SmartCullView::quizPositions(count), positions) << count;
}

TEST(SmartCullView, StarsFollowTheScoreFromTheThresholdOn) {
    struct Case {
        double score, threshold;
        std::optional<int> stars;
    } cases[] = {{90, 65, 5}, {85, 65, 5}, {80, 65, 4}, {75, 65, 4}, {70, 65, 3},
                 {65, 65, 3}, {60, 65, std::nullopt}, {45, 40, 3}, {84.9, 40, 4}};
    for (const Case& c : cases) EXPECT_EQ(SmartCullView::starsForScore(c.score, c.threshold), c.stars) << c.score << "@" << c.threshold;
}

TEST(SmartCullView, EveryScoreLandsInOneBucketAndBucketsAtOrAboveTheThresholdAreMarked) {
    QHash<QUuid, double> scores;
    for (double s : {20.0, 39.5, 40.0, 59.99, 60.0, 79.5, 80.0, 95.0}) scores.insert(QUuid::createUuid(), s);
    const QList<SmartCullView::ScoreBucket> buckets = SmartCullView::scoreDistribution(scores, 65);
    QStringList labels, above;
    QList<int> counts;
    for (const auto& b : buckets) {
        labels << b.label;
        counts << b.count;
        if (b.aboveThreshold) above << b.label;
    }
    EXPECT_EQ(labels, (QStringList{"0-19", "20-39", "40-59", "60-79", "80+"}));
    EXPECT_EQ(counts, (QList<int>{0, 2, 2, 2, 2}));
    EXPECT_EQ(above, (QStringList{"60-79", "80+"}));
    auto marked = [&](double t) {
        QStringList out;
        for (const auto& b : SmartCullView::scoreDistribution(scores, t))
            if (b.aboveThreshold) out << b.label;
        return out;
    };
    EXPECT_EQ(marked(80), QStringList{"80+"});
    EXPECT_EQ(marked(60), (QStringList{"60-79", "80+"}));
}

TEST(SmartCullView, TimeRangeShowsClockTimesOnly) {
    const QDateTime start(QDate(2024, 5, 1), QTime(9, 5)), end(QDate(2024, 5, 2), QTime(9, 47));
    EXPECT_EQ(SmartCullView::formatTimeRange(start, end), QStringLiteral("09:05~09:47"));
    // Times the camera wrote with its offset read as its own clock, not this computer's.
    const QDateTime seoul(QDate(2024, 5, 1), QTime(7, 30), Qt::OffsetFromUTC, 9 * 3600),
        later(QDate(2024, 5, 1), QTime(8, 2), Qt::OffsetFromUTC, 9 * 3600);
    EXPECT_EQ(SmartCullView::formatTimeRange(seoul, later), QStringLiteral("07:30~08:02"));
}
