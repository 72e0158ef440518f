#include "model/RunOutcomeText.h"

namespace RunOutcomeText {

QString title(const QString& verb, int succeeded, int failed, const QString& unit) {
    if (failed <= 0)
        return QStringLiteral("%1%2 %3 완료").arg(succeeded).arg(unit, verb);
    if (succeeded <= 0)
        return QStringLiteral("⚠️ %1 실패 — %2%3 실패").arg(verb).arg(failed).arg(unit);
    return QStringLiteral("⚠️ %1 일부 실패 — %2%3 %1, %4%3 실패").arg(verb).arg(succeeded).arg(unit).arg(failed);
}

QString problems(const QStringList& problems, const QString& unit) {
    if (problems.isEmpty())
        return {};
    QString line = QStringLiteral("\n") + problems.first();
    if (problems.size() > 1)
        line += QStringLiteral(" (외 %1%2)").arg(problems.size() - 1).arg(unit);
    return line;
}

}  // namespace RunOutcomeText
