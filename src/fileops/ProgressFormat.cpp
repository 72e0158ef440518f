#include "fileops/ProgressFormat.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace ProgressFormat {

namespace {
const QString kMerge = QStringLiteral("🔀 ");
const QString kSkip = QStringLiteral("⏭️ 건너뜀: ");

QString withoutMergeMark(const QString& text) {
    return text.startsWith(kMerge) ? text.mid(kMerge.size()).trimmed() : text;
}
}  // namespace

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QString duration(double seconds) {
    const qint64 s = std::isfinite(seconds) ? qint64(seconds) : 0;
    if (s < 60) return QStringLiteral("%1초").arg(s);
    if (s < 3600) return QStringLiteral("%1분 %2초").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1시간 %2분").arg(s / 3600).arg((s % 3600) / 60);
}

QString percent(double fraction) { return QString::asprintf("%.1f%%", fraction * 100); }

QString shownPath(const QString& path, const QString& home) {
    if (path.isEmpty()) return QStringLiteral("—");
    const QString h = QDir::cleanPath(home);
    if (!h.isEmpty() && h != QLatin1String("/") &&
        (path == h || path.startsWith(h + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(h.size());
    return path;
}

std::optional<QString> currentTopFolder(const QString& currentFile) {
    if (currentFile.isEmpty() || currentFile.startsWith(kSkip)) return std::nullopt;
    const QString text = withoutMergeMark(currentFile);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) return std::nullopt;
    return text.left(slash);
}

QString currentDetailFile(const QString& currentFile) {
    if (currentFile.isEmpty()) return QStringLiteral("준비 중...");
    const QString text = withoutMergeMark(currentFile);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    return slash < 0 ? text : text.mid(slash + 1);
}

double overallAverageSpeed(std::optional<double> elapsed, qint64 bytesDone) {
    if (!elapsed || *elapsed <= 0.5) return 0;
    return double(bytesDone) / *elapsed;
}

double displaySpeed(const QList<double>& history, double overallAverage) {
    if (history.isEmpty()) return overallAverage;
    const qsizetype n = std::min<qsizetype>(5, history.size());
    double sum = 0;
    for (qsizetype i = history.size() - n; i < history.size(); ++i) sum += history.at(i);
    const double mean = sum / double(n);
    return mean > 0 ? mean : overallAverage;
}

double displayETA(qint64 bytesTotal, qint64 bytesDone, double speed) {
    const qint64 remaining = bytesTotal - bytesDone;
    return remaining > 0 && speed > 0 ? double(remaining) / speed : 0;
}

double graphTop(const QList<double>& history) {
    if (history.isEmpty()) return 1.15;
    QList<double> sorted = history;
    std::sort(sorted.begin(), sorted.end());
    const qsizetype index = std::max<qsizetype>(0, qsizetype(double(sorted.size()) * 0.9) - 1);
    return std::max(sorted.at(index), 1.0) * 1.15;
}

int percentValue(double progress) {
    const double v = progress * 100;
    return std::isfinite(v) ? int(std::trunc(v)) : 0;
}

}  // namespace ProgressFormat
