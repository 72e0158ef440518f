#include "model/QualityAnalysis.h"

#include <algorithm>
#include <cmath>

QString rawValue(QualityIssue::Severity severity) {
    switch (severity) {
    case QualityIssue::Severity::info: return QStringLiteral("참고");
    case QualityIssue::Severity::warning: return QStringLiteral("주의");
    case QualityIssue::Severity::bad: return QStringLiteral("나쁨");
    }
    return {};
}

template <>
const QList<QualityIssue::Severity>& allCases<QualityIssue::Severity>() {
    using S = QualityIssue::Severity;
    static const QList<S> cases = {S::info, S::warning, S::bad};
    return cases;
}

template <>
const QList<QualityIssue::IssueType>& allCases<QualityIssue::IssueType>() {
    using T = QualityIssue::IssueType;
    static const QList<T> cases = {T::blur,         T::outOfFocus,  T::faceOutOfFocus, T::overexposed,
                                   T::underexposed, T::lowContrast, T::closedEyes,     T::duplicate,
                                   T::highISO,      T::shakeRisk,   T::exposureBias};
    return cases;
}

template <>
const QList<QualityAnalysis::Grade>& allCases<QualityAnalysis::Grade>() {
    using G = QualityAnalysis::Grade;
    static const QList<G> cases = {G::good, G::average, G::problem};
    return cases;
}

QList<QualityIssue> QualityAnalysis::gradingIssues() const {
    QList<QualityIssue> result;
    for (const auto& issue : issues) {
        if (issue.severity != QualityIssue::Severity::info) result.append(issue);
    }
    return result;
}

int QualityAnalysis::score() const {
    int bad = 0;
    int warnings = 0;
    for (const auto& issue : issues) {
        if (issue.severity == QualityIssue::Severity::bad) ++bad;
        else if (issue.severity == QualityIssue::Severity::warning) ++warnings;
    }

    double s = 0;
    if (nimaScore > 0) {
        s = nimaScore * 10 - 10.0 * bad - 5.0 * warnings;
    } else {
        const double sharpness = 0.4 * std::min(0.5 * sharpnessScore, 100.0);
        const double brightness = 0.3 * std::max(0.0, 100 - 300 * std::abs(brightnessScore - 0.5));
        const double composition = 0.3 * (100 * compositionScore);
        s = ((sharpness + brightness) + composition) - 15.0 * bad - 8.0 * warnings;
    }
    // A measure that is not a finite number must not turn into an arbitrary integer.
    if (std::isnan(s)) return 0;
    s = std::trunc(s);
    return static_cast<int>(std::clamp(s, 0.0, 100.0));
}

QualityAnalysis::Grade QualityAnalysis::gradeOf(int score) {
    if (score >= 70) return Grade::good;
    if (score >= 40) return Grade::average;
    return Grade::problem;
}

QString QualityAnalysis::label(Grade grade) {
    switch (grade) {
    case Grade::good: return QStringLiteral("좋음");
    case Grade::average: return QStringLiteral("보통");
    case Grade::problem: return QStringLiteral("문제");
    }
    return {};
}
