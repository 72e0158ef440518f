#pragma once

#include <QString>
#include <QStringList>

// How the end of a run over files is said: called done only when nothing failed.
//
//   RunOutcomeText::title(QStringLiteral("이동"), 2, 0)  // "2장 이동 완료"
//   RunOutcomeText::title(QStringLiteral("이동"), 1, 1)  // "⚠️ 이동 일부 실패 — 1장 이동, 1장 실패"
//   RunOutcomeText::title(QStringLiteral("이동"), 0, 2)  // "⚠️ 이동 실패 — 2장 실패"
namespace RunOutcomeText {

QString title(const QString& verb, int succeeded, int failed, const QString& unit = QStringLiteral("장"));

// The first failure ("<file> — <why>") on a line of its own, with how many more there are; empty
// when none failed.
//
//   RunOutcomeText::problems({"A.JPG — 권한이 없습니다", "B.JPG — 권한이 없습니다"})
//   // "\nA.JPG — 권한이 없습니다 (외 1장)"
QString problems(const QStringList& problems, const QString& unit = QStringLiteral("장"));

}  // namespace RunOutcomeText
