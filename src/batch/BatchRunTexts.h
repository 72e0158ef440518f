#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The texts and numbers of the batch sheet that follow from its fields alone.
namespace BatchRunTexts {

// A whole decimal number of the signed 64-bit range: an optional "+" or "-" and one or more digits,
// nothing else (no blanks, no unit); anything else, and a value outside the range, gives 0.
qint64 customWidthValue(const QString& text);
// The same as a target width, held within the int range.
int customTargetWidth(const QString& text);

// "3.4초" below a minute, else "2분 5초".
QString elapsedText(double seconds);
// "완료: 12장 성공, 0장 실패 (3.4초)"; a stopped run reads "중지됨: …" instead.
QString resultLine(int success, int failed, double seconds, bool stopped);
// The failed photos with their reasons, one a line: the first three, then how many more.
QString failureLines(const QStringList& failures);
// The remaining time ("42초 남음", "2분 10초 남음"), or empty before the first photo is done, once
// all are done, and within the first half second.
QString etaText(int done, int total, double elapsedSeconds);
// processDone / processTotal, 0 when there is no total.
double progressFraction(int done, int total);

}  // namespace BatchRunTexts
