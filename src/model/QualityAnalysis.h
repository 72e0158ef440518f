#pragma once

#include "model/ShootingIntent.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One finding of the quality analysis.
struct QualityIssue {
    enum class IssueType {
        blur,
        outOfFocus,
        faceOutOfFocus,
        overexposed,
        underexposed,
        lowContrast,
        closedEyes,
        duplicate,
        highISO,
        shakeRisk,
        exposureBias,
    };

    // Raw values "참고", "주의", "나쁨".
    enum class Severity {
        info,
        warning,
        bad,
    };

    QUuid id = QUuid::createUuid();
    IssueType type = IssueType::blur;
    Severity severity = Severity::info;
    QString message{};  // the finding as shown to the user

    // Identity, as for every identifiable record.
    friend bool operator==(const QualityIssue& a, const QualityIssue& b) { return a.id == b.id; }
};

QString rawValue(QualityIssue::Severity severity);
template <typename E> const QList<E>& allCases();
template <> const QList<QualityIssue::Severity>& allCases<QualityIssue::Severity>();
template <> const QList<QualityIssue::IssueType>& allCases<QualityIssue::IssueType>();

inline size_t qHash(QualityIssue::Severity s, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(s), seed);
}
inline size_t qHash(QualityIssue::IssueType t, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(t), seed);
}
inline size_t qHash(const QualityIssue& issue, size_t seed = 0) noexcept {
    return ::qHash(issue.id, seed);
}

// Result of the quality analysis of one photo. Derived values are recomputed on every access.
struct QualityAnalysis {
    // Grades of the 0-100 score, in fixed order.
    enum class Grade {
        good,     // 70-100
        average,  // 40-69
        problem,  // 0-39
    };

    QList<QualityIssue> issues{};     // in the order the analysis produced them
    double sharpnessScore = 0;      // higher is sharper; the score saturates at 200
    double brightnessScore = 0;     // 0 black … 1 white; 0.5 is ideal
    double contrastScore = 0;
    double highlightClipping = 0;
    double shadowClipping = 0;
    double sharpRegionRatio = 0;
    double compositionScore = 0;    // 0-1
    double nimaScore = 0;           // aesthetic score up to 10; 0 until scored
    double smileScore = 0;
    bool faceExpressionGood = false;
    std::optional<ShootingIntent> detectedIntent{};
    bool isAnalyzed = false;        // the automatic pick requires it

    // Findings whose severity is not info, in order.
    QList<QualityIssue> gradingIssues() const;
    // The 0-100 quality score.
    int score() const;
    Grade grade() const { return gradeOf(score()); }

    static Grade gradeOf(int score);
    // "좋음", "보통", "문제".
    static QString label(Grade grade);

    friend bool operator==(const QualityAnalysis&, const QualityAnalysis&) = default;
};

template <> const QList<QualityAnalysis::Grade>& allCases<QualityAnalysis::Grade>();

inline size_t qHash(QualityAnalysis::Grade g, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(g), seed);
}
