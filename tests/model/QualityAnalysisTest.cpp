#include "model/QualityAnalysis.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using S = QualityIssue::Severity;
using G = QualityAnalysis::Grade;

QList<QualityIssue> findings(int bad, int warnings, int infos = 0) {
    QList<QualityIssue> list;
    for (int i = 0; i < infos; ++i) list.append(QualityIssue{.severity = S::info});
    for (int i = 0; i < bad; ++i) list.append(QualityIssue{.severity = S::bad});
    for (int i = 0; i < warnings; ++i) list.append(QualityIssue{.severity = S::warning});
    return list;
}

}  // namespace

TEST(QualityAnalysis, Score) {
    struct Case {
        const char* name;
        double sharpness, brightness, composition, nima;
        int bad, warnings, infos;
        int score;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"measures, 59.5 truncates", 120, 0.45, 0.6, 0, 0, 1, 0, 59},
        {"measures, sharpness saturates", 250, 0.5, 0, 0, 0, 0, 0, 70},
        {"measures, negative clamps", 10, 0.9, 0.1, 0, 2, 0, 0, 0},
        {"measures, full marks", 300, 0.5, 1, 0, 0, 0, 0, 100},
        {"brightness a quarter off", 0, 0.25, 0, 0, 0, 0, 0, 7},
        {"brightness far off", 0, 0.05, 0, 0, 0, 0, 0, 0},
        {"nima", 0, 0, 0, 6.25, 0, 0, 0, 62},
        {"nima with findings", 0, 0, 0, 7.3, 1, 1, 0, 58},
        {"nima ignores other measures", 300, 0.5, 1, 5, 0, 0, 0, 50},
        {"info changes nothing", 0, 0, 0, 6.25, 0, 0, 3, 62},
        {"nima above 10 clamps", 0, 0, 0, 12, 0, 0, 0, 100},
        {"negative nima uses measures", 300, 0.5, 1, -1, 0, 0, 0, 100},
        {"nan nima uses measures", 300, 0.5, 1, nan, 0, 0, 0, 100},
        {"nan measure scores 0", nan, 0.5, 1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QualityAnalysis q{.issues = findings(c.bad, c.warnings, c.infos),
                                .sharpnessScore = c.sharpness,
                                .brightnessScore = c.brightness,
                                .compositionScore = c.composition,
                                .nimaScore = c.nima};
        EXPECT_EQ(q.score(), c.score);
    }
}

TEST(QualityAnalysis, GradeBorders) {
    const std::pair<int, G> cases[] = {{100, G::good}, {70, G::good},    {69, G::average},
                                       {40, G::average}, {39, G::problem}, {0, G::problem}};
    for (auto [score, grade] : cases) EXPECT_EQ(QualityAnalysis::gradeOf(score), grade) << score;
    EXPECT_EQ(QualityAnalysis{.nimaScore = 7}.grade(), G::good);
    EXPECT_EQ(QualityAnalysis::label(G::good), "좋음");
    EXPECT_EQ(QualityAnalysis::label(G::average), "보통");
    EXPECT_EQ(QualityAnalysis::label(G::problem), "문제");
}

TEST(QualityAnalysis, GradingIssuesDropInfoAndKeepOrder) {
    const QualityIssue w{.severity = S::warning, .message = "w"};
    const QualityIssue i{.severity = S::info, .message = "i"};
    const QualityIssue b{.severity = S::bad, .message = "b"};
    const QualityAnalysis q{.issues = {w, i, b}};
    const QList<QualityIssue> expected{w, b};
    EXPECT_EQ(q.gradingIssues(), expected);
}

TEST(QualityIssue, SeverityRawValues) {
    EXPECT_EQ(rawValue(S::info), "참고");
    EXPECT_EQ(rawValue(S::warning), "주의");
    EXPECT_EQ(rawValue(S::bad), "나쁨");
    EXPECT_EQ(allCases<QualityIssue::IssueType>().size(), 11);
    EXPECT_EQ(allCases<QualityIssue::IssueType>().last(), QualityIssue::IssueType::exposureBias);
}

TEST(QualityIssue, IdentityIsTheId) {
    const QualityIssue a{.message = "x"};
    QualityIssue copy = a;
    copy.message = "y";
    EXPECT_EQ(a, copy);
    EXPECT_NE(a, (QualityIssue{.message = "x"}));
}
