#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace FileMatchingService {
struct SkippedEntries;
}

// Texts the main window builds itself. Counts are plain decimals followed directly by the counter word.
namespace ShellTexts {

QString windowTitle();

// Selection import alert: its title (done only when every name found its photo) and its text.
QString importResultTitle(bool hasResult);
// With `oversizeDrawings`, the photos whose pen drawing was too large to take.
QString importResultMessage(bool hasResult, int matched, const QStringList& unmatched,
                            const QStringList& oversizeDrawings = {});
// Offer to sort photos into one folder per AI category.
QString organizeMessage(const QStringList& categories);

QString upToDateMessage(const QString& currentVersion);
QString removeFromListMessage(int count);
QString trashTitle();
QString trashMessage(int count);

// Sort menu entry of the file-number range.
QString rangeText(std::optional<qint64> min, std::optional<qint64> max);
// Count line of the range dialog.
QString rangeCountLine(int photoCount);

// Status bar and toolbar counts.
QString selectedCountText(int count);       // "선택: 3장"
QString totalCountText(int count);          // "전체: 10장"
// What a scan left out, kind by kind: "이름을 읽을 수 없는 파일 1개, 사진 이름이지만 일반 파일이 아닌
// 항목 2개(파이프 1개, 장치 파일 1개)는 건너뛰었습니다".
QString skippedNamesText(const FileMatchingService::SkippedEntries& skipped);
QString skippedNamesShortText(int count);   // their count: "건너뛴 파일 1개"
QString selectionBadgeText(int count);      // "3장 선택"
QString progressCountText(int done, int total);
QString loadingPercentText(double progress);

// Filter control tooltips.
QString starTooltip(int value, int count);
QString colorLabelTooltip(int labelIndex, int count); // index into red..purple as 1..5
QString selectedOnlyTooltip(int selectedCount);
QString activeFilterTooltip(bool recursiveMode);

// Korean names of the colour labels, in declaration order none..purple.
QString colorLabelName(int labelIndex);

} // namespace ShellTexts
