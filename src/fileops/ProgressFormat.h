#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// Figures of the floating progress panels. Pure functions; every text uses a point as the
// decimal separator whatever the locale.
namespace ProgressFormat {

// A colour as a style sheet writes it: "rgba(r,g,b,alpha)".
QString rgba(const QColor& c);

// ---- transfer window ----
// "59초", "1분 0초", "1시간 0분" (seconds dropped in the hour form).
QString duration(double seconds);
// "45.7%".
QString percent(double fraction);
// "—" for an empty path; the home folder written "~" when the path is the home folder itself or
// lies inside it.
QString shownPath(const QString& path, const QString& home);

// The current-file text split for display: "🔀 merged/sub/a.jpg" -> folder "merged", detail
// "sub/a.jpg"; a skip text and a plain name have no folder.
std::optional<QString> currentTopFolder(const QString& currentFile);
QString currentDetailFile(const QString& currentFile);

// Bytes per second since the start; 0 without a start or within the first half second.
double overallAverageSpeed(std::optional<double> elapsedSeconds, qint64 bytesDone);
// The mean of the last five samples, else the overall average.
double displaySpeed(const QList<double>& history, double overallAverage);
// Seconds left at `speed`; 0 when nothing is left or nothing is known.
double displayETA(qint64 bytesTotal, qint64 bytesDone, double speed);
// Top of the speed graph: 1.15 times the 90th percentile of the samples (at least 1).
double graphTop(const QList<double>& history);

// ---- vision analysis panel ----
// progress x 100 cut toward zero.
int percentValue(double progress);

}  // namespace ProgressFormat
