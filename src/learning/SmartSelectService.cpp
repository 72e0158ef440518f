#include "learning/SmartSelectService.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace SmartSelectService {

namespace {

// The EXIF capture date, as the folder scan read it or the EXIF record holds it.
std::optional<QDateTime> dateTaken(const PhotoItem& p) {
    if (p.captureDate && p.captureDate->isValid()) return *p.captureDate;
    if (p.exifData && p.exifData->dateTaken && p.exifData->dateTaken->isValid()) return *p.exifData->dateTaken;
    return std::nullopt;
}

QList<QList<int>> detectByTimestamp(const QList<PhotoItem>& photos, const Config& config) {
    struct Dated {
        int index;
        QDateTime date;
    };
    QList<Dated> dated;
    for (int i = 0; i < photos.size(); ++i)
        if (const auto d = dateTaken(photos[i])) dated.append({i, *d});
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) { return a.date < b.date; });
    QList<QList<int>> out;
    if (dated.size() < 2) return out;
    QList<int> current{dated[0].index};
    auto close = [&] {
        if (current.size() >= config.minGroupSize) out.append(current);
    };
    for (int k = 1; k < dated.size(); ++k) {
        const double step = double(dated[k - 1].date.msecsTo(dated[k].date)) / 1000.0;
        if (step >= 0 && step <= config.burstTimeThreshold) {
            current.append(dated[k].index);
        } else {
            close();
            current = {dated[k].index};
        }
    }
    close();
    return out;
}

QList<QList<int>> detectByFilename(const QList<PhotoItem>& photos, const Config& config) {
    struct Numbered {
        int index;
        qint64 number;
    };
    // Prefixes in order of first appearance, so the output is the same on every run.
    QList<QString> prefixes;
    QHash<QString, QList<Numbered>> byPrefix;
    for (int i = 0; i < photos.size(); ++i) {
        const std::optional<FileNumber> n = extractFileNumber(QFileInfo(photos[i].displayURL()).completeBaseName());
        if (!n) continue;
        if (!byPrefix.contains(n->prefix)) prefixes.append(n->prefix);
        byPrefix[n->prefix].append({i, n->number});
    }
    QList<QList<int>> out;
    for (const QString& prefix : prefixes) {
        QList<Numbered> group = byPrefix.value(prefix);
        std::stable_sort(group.begin(), group.end(), [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
        QList<int> current{group[0].index};
        auto close = [&] {
            if (current.size() >= config.minGroupSize) out.append(current);
        };
        for (int k = 1; k < group.size(); ++k) {
            if (group[k].number - group[k - 1].number > config.filenameNumberGap) {
                close();
                current = {group[k].index};
            } else {
                current.append(group[k].index);
            }
        }
        close();
    }
    return out;
}

double rankingScore(const PhotoItem& p, Config::SelectionCriteria criteria) {
    const bool has = p.quality.has_value();
    switch (criteria) {
    case Config::SelectionCriteria::sharpness:
        if (!has) return 15;
        if (p.quality->nimaScore > 0) return 10 * p.quality->nimaScore;
        return 0.7 * p.quality->sharpnessScore + 0.3 * p.quality->score();
    case Config::SelectionCriteria::score:
        return has ? p.quality->score() : 50;
    case Config::SelectionCriteria::noIssues: {
        if (!has) return 0;
        double s = p.quality->sharpnessScore;
        for (const QualityIssue& issue : p.quality->gradingIssues()) {
            if (issue.severity == QualityIssue::Severity::bad) s -= 100;
            else if (issue.severity == QualityIssue::Severity::warning) s -= 30;
        }
        return s;
    }
    }
    return 0;
}

}  // namespace

QString label(Config::SelectionCriteria criteria) {
    switch (criteria) {
    case Config::SelectionCriteria::sharpness: return QStringLiteral("선명도 우선");
    case Config::SelectionCriteria::score: return QStringLiteral("종합 점수 우선");
    case Config::SelectionCriteria::noIssues: return QStringLiteral("문제 없는 사진 우선");
    }
    return {};
}

QString label(Config::CullIntensity intensity) {
    switch (intensity) {
    case Config::CullIntensity::strict: return QStringLiteral("엄격");
    case Config::CullIntensity::normal: return QStringLiteral("보통");
    case Config::CullIntensity::lenient: return QStringLiteral("느슨");
    }
    return {};
}

double keptShare(Config::CullIntensity intensity) {
    switch (intensity) {
    case Config::CullIntensity::strict: return 0.2;
    case Config::CullIntensity::normal: return 0.4;
    case Config::CullIntensity::lenient: return 0.6;
    }
    return 0.4;
}

std::optional<FileNumber> extractFileNumber(const QString& name) {
    int end = int(name.size()) - 1;
    while (end >= 0 && !name[end].isNumber()) --end;
    if (end < 0) return std::nullopt;
    int start = end;
    while (start > 0 && name[start - 1].isNumber()) --start;
    const QString run = name.mid(start, end - start + 1);
    for (QChar c : run)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qint64 n = run.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return FileNumber{name.left(start), n};
}

QList<QList<int>> detectBurstGroups(const QList<PhotoItem>& photos, const Config& config) {
    if (photos.size() < 2) return {};
    int dated = 0;
    for (const PhotoItem& p : photos)
        if (dateTaken(p)) ++dated;
    return double(dated) / double(photos.size()) > 0.5 ? detectByTimestamp(photos, config)
                                                        : detectByFilename(photos, config);
}

QList<int> selectTopByIntensity(const QList<int>& burst, const QList<PhotoItem>& photos, const Config& config) {
    if (burst.isEmpty()) return {};
    const int keep = std::max(1, int(std::ceil(keptShare(config.cullIntensity) * burst.size() - 1e-9)));
    struct Ranked {
        int index;
        double score;
    };
    QList<Ranked> ranked;
    for (int i : burst) ranked.append({i, (i >= 0 && i < photos.size()) ? rankingScore(photos[i], config.criteria) : 0});
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
    QList<int> out;
    for (int k = 0; k < keep && k < ranked.size(); ++k) out.append(ranked[k].index);
    return out;
}

Result detectAndSelect(const QList<PhotoItem>& photos, const Config& config) {
    Result r;
    const QList<QList<int>> bursts = detectBurstGroups(photos, config);
    for (int i = 0; i < bursts.size(); ++i) {
        const QList<int> kept = selectTopByIntensity(bursts[i], photos, config);
        const int best = !kept.isEmpty() ? kept.first() : !bursts[i].isEmpty() ? bursts[i].first() : 0;
        r.groups.append({i, bursts[i], best});
        for (int k : kept) r.selectedIndices.insert(k);
        r.totalPhotosInGroups += int(bursts[i].size());
    }
    r.totalGroups = int(bursts.size());
    return r;
}

}  // namespace SmartSelectService
