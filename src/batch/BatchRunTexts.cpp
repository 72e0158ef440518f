#include "batch/BatchRunTexts.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QCollator>

namespace BatchRunTexts {

qint64 customWidthValue(const QString& text) {
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size()) return 0;
    // Accumulated as a negative number, so that the range's lowest value fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
        const int digit = c.unicode() - '0';
        if (value < (LLONG_MIN + digit) / 10) return 0;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == LLONG_MIN) return 0;
    return -value;
}

int customTargetWidth(const QString& text) {
    // Beyond what an int holds is beyond any picture: the processor's own limits then apply.
    return int(std::clamp<qint64>(customWidthValue(text), INT_MIN, INT_MAX));
}

QString elapsedText(double seconds) {
    if (seconds < 60) return QString::asprintf("%.1f", seconds) + QStringLiteral("초");
    const qint64 n = qint64(seconds);
    return QStringLiteral("%1분 %2초").arg(n / 60).arg(n % 60);
}

QString resultLine(int success, int failed, double seconds, bool stopped) {
    // Done only when nothing failed.
    const QString state = stopped        ? QStringLiteral("중지됨: ")
                          : failed == 0  ? QStringLiteral("완료: ")
                          : success == 0 ? QStringLiteral("실패: ")
                                         : QStringLiteral("일부 실패: ");
    return state +
           QStringLiteral("%1장 성공, %2장 실패 (%3)").arg(success).arg(failed).arg(elapsedText(seconds));
}

QString failureLines(const QStringList& failures) {
    // Photos finish in any order on several cores; the list reads in the order of their names.
    QStringList sorted = failures;
    QCollator byName;
    byName.setNumericMode(true);
    std::sort(sorted.begin(), sorted.end(), byName);
    QStringList lines = sorted.mid(0, 3);
    if (failures.size() > 3) lines << QStringLiteral("… 외 %1건").arg(failures.size() - 3);
    return lines.join(QLatin1Char('\n'));
}

QString etaText(int done, int total, double elapsed) {
    if (done <= 0 || done >= total || elapsed <= 0.5) return {};
    const double rate = done / elapsed;
    const double remaining = (total - done) / rate;
    if (remaining < 60) return QStringLiteral("%1초 남음").arg(qint64(remaining));
    return QStringLiteral("%1분 %2초 남음").arg(qint64(remaining / 60)).arg(qint64(std::fmod(remaining, 60.0)));
}

double progressFraction(int done, int total) { return total < 1 ? 0.0 : double(done) / total; }

}  // namespace BatchRunTexts
