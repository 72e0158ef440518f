#include "batch/BatchRunTexts.h"

#include <gtest/gtest.h>

#include <climits>

using namespace BatchRunTexts;

TEST(BatchRunTexts, CustomWidthIsAWholeDecimalNumberOrNothing) {
    const struct {
        const char* text;
        qint64 value;
    } cases[] = {
        {"1600", 1600},  {"+1600", 1600}, {"-20", -20}, {"1600px", 0}, {" 1600", 0}, {"1600 ", 0},
        {"", 0},         {"+", 0},        {"-", 0},     {"16.5", 0},   {"١٦", 0},    {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", 0},       {"-9223372036854775808", INT64_MIN},       {"00042", 42},
    };
    for (const auto& c : cases) EXPECT_EQ(customWidthValue(QString::fromUtf8(c.text)), c.value) << c.text;
    EXPECT_EQ(customTargetWidth(QStringLiteral("1600")), 1600);
    EXPECT_EQ(customTargetWidth(QStringLiteral("9223372036854775807")), INT_MAX);
}

TEST(BatchRunTexts, ResultLineAndElapsedTime) {
    EXPECT_EQ(resultLine(12, 0, 3.44, false), QStringLiteral("완료: 12장 성공, 0장 실패 (3.4초)"));
    EXPECT_EQ(resultLine(3, 1, 125.7, false), QStringLiteral("일부 실패: 3장 성공, 1장 실패 (2분 5초)"));
    EXPECT_EQ(resultLine(0, 2, 1.0, false), QStringLiteral("실패: 0장 성공, 2장 실패 (1.0초)"));
    EXPECT_EQ(resultLine(40, 2, 59.96, true), QStringLiteral("중지됨: 40장 성공, 2장 실패 (60.0초)"));
    // Beyond three failed photos, how many more.
    const QStringList five{"a — x", "b — x", "c — x", "d — x", "e — x"};
    EXPECT_EQ(failureLines(five.mid(0, 1)), QStringLiteral("a — x"));
    EXPECT_EQ(failureLines(five), QStringLiteral("a — x\nb — x\nc — x\n… 외 2건"));
    EXPECT_EQ(elapsedText(60), QStringLiteral("1분 0초"));
}

TEST(BatchRunTexts, RemainingTime) {
    EXPECT_EQ(etaText(0, 10, 5), QString());      // before the first photo
    EXPECT_EQ(etaText(5, 10, 0.5), QString());    // within the first half second
    EXPECT_EQ(etaText(10, 10, 30), QString());    // all done
    EXPECT_EQ(etaText(1, 2, 42.9), QStringLiteral("42초 남음"));
    EXPECT_EQ(etaText(1, 2, 130), QStringLiteral("2분 10초 남음"));
    EXPECT_EQ(etaText(10, 100, 10), QStringLiteral("1분 30초 남음"));
    EXPECT_DOUBLE_EQ(progressFraction(3, 4), 0.75);
    EXPECT_DOUBLE_EQ(progressFraction(3, 0), 0);
}
