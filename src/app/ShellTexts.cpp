#include "app/ShellTexts.h"

#include "folders/FolderScan.h"
#include "selection/KorvanelFileService.h"

namespace ShellTexts {

QString windowTitle() {
#ifdef KORVANEL_VERSION
    return QStringLiteral("Korvanel v") + QStringLiteral(KORVANEL_VERSION);
#else
    return QStringLiteral("Korvanel v8.0");
#endif
}

QString importResultTitle(bool hasResult) {
    // The message counts what matched and names what did not; only an import that gave no
    // result at all is titled a failure.
    return hasResult ? QStringLiteral("셀렉 가져오기 완료") : QStringLiteral("셀렉 가져오기 실패");
}

QString importResultMessage(bool hasResult, int matched, const QStringList& unmatched, const QStringList& oversizeDrawings) {
    if (!hasResult)
        return QStringLiteral("가져오기 실패");
    QString text = QStringLiteral("매칭 성공: %1장").arg(matched);
    if (!unmatched.isEmpty()) {
        text += QStringLiteral("\n\n미매칭: %1장\n").arg(unmatched.size());
        text += unmatched.mid(0, 5).join(QStringLiteral(", "));
    }
    if (!oversizeDrawings.isEmpty()) {
        text += QStringLiteral("\n\n") + KorvanelFileService::oversizeDrawingsText(oversizeDrawings);
    }
    return text;
}

QString organizeMessage(const QStringList& categories) {
    const int n = int(categories.size());
    QString text = QStringLiteral("분류 결과를 기반으로 %1개 카테고리 폴더를 만들고 파일을 이동하시겠습니까?\n\n카테고리: ")
                       .arg(n);
    text += categories.mid(0, 5).join(QStringLiteral(", "));
    if (n >= 6)
        text += QStringLiteral(" 외 %1개").arg(n - 5);
    return text;
}

QString upToDateMessage(const QString& currentVersion) {
    return QStringLiteral("최신 버전입니다 (v") + currentVersion + QStringLiteral(")");
}

QString removeFromListMessage(int count) {
    return QStringLiteral("선택한 %1장을 목록에서 제거하시겠습니까? (파일은 삭제되지 않습니다)").arg(count);
}

QString trashTitle() {
    return QStringLiteral("\u26A0\uFE0F 휴지통으로 이동");
}

QString trashMessage(int count) {
    return QStringLiteral("선택한 %1장의 원본 파일(JPG+RAW)을 휴지통으로 이동합니다.\n\n"
                          "이 작업은 되돌릴 수 있지만, 휴지통을 비우면 복구할 수 없습니다.\n\n"
                          "개발자는 파일 손실에 대해 책임지지 않습니다.")
        .arg(count);
}

QString rangeText(std::optional<qint64> min, std::optional<qint64> max) {
    const QString dash = QStringLiteral("\u2013");
    if (!min && !max)
        return QStringLiteral("파일 번호 범위...");
    QString text = QStringLiteral("파일 번호 ");
    if (min)
        text += QString::number(*min);
    text += dash;
    if (max)
        text += QString::number(*max);
    return text;
}

QString rangeCountLine(int photoCount) {
    return QStringLiteral("현재 폴더: 전체 %1장").arg(photoCount);
}

QString selectedCountText(int count) {
    return QStringLiteral("선택: %1장").arg(count);
}

QString totalCountText(int count) {
    return QStringLiteral("전체: %1장").arg(count);
}

QString skippedNamesText(const FileMatchingService::SkippedEntries& skipped) {
    const auto count = [](const char* what, int n) { return QStringLiteral("%1 %2개").arg(QString::fromUtf8(what)).arg(n); };
    QStringList parts;
    if (skipped.unreadableNames > 0) parts << count("이름을 읽을 수 없는 파일", skipped.unreadableNames);
    QStringList odd;
    if (skipped.pipes > 0) odd << count("파이프", skipped.pipes);
    if (skipped.devices > 0) odd << count("장치 파일", skipped.devices);
    if (skipped.sockets > 0) odd << count("소켓", skipped.sockets);
    if (skipped.links > 0) odd << count("심볼릭 링크", skipped.links);
    if (skipped.brokenLinks > 0) odd << count("대상이 없는 링크", skipped.brokenLinks);
    const int others = skipped.total() - skipped.unreadableNames;
    if (others > 0)
        parts << count("사진 이름이지만 일반 파일이 아닌 항목", others) + QLatin1Char('(') + odd.join(QStringLiteral(", ")) +
                     QLatin1Char(')');
    return parts.join(QStringLiteral(", ")) + QStringLiteral("는 건너뛰었습니다");
}

QString skippedNamesShortText(int count) {
    return QStringLiteral("건너뛴 파일 %1개").arg(count);
}

QString selectionBadgeText(int count) {
    return QStringLiteral("%1장 선택").arg(count);
}

QString progressCountText(int done, int total) {
    return QString::number(done) + QLatin1Char('/') + QString::number(total);
}

QString loadingPercentText(double progress) {
    const double v = progress * 100.0;
    const int whole = (v == v && v < 2e9 && v > -2e9) ? int(v) : 0;
    return QString::number(whole) + QLatin1Char('%');
}

QString starTooltip(int value, int count) {
    return QStringLiteral("별 %1 만 표시 (%2장) / Ctrl·Shift+클릭: 다중 선택").arg(value).arg(count);
}

QString colorLabelName(int labelIndex) {
    static const char* const names[] = {"없음", "빨강", "노랑", "초록", "파랑", "보라"};
    if (labelIndex < 0 || labelIndex > 5)
        return QString();
    return QString::fromUtf8(names[labelIndex]);
}

QString colorLabelTooltip(int labelIndex, int count) {
    QString hint;
    if (labelIndex >= 1 && labelIndex <= 4)
        hint = QStringLiteral(" · 키: ") + QString::number(labelIndex + 5);
    return colorLabelName(labelIndex) + QStringLiteral(" 라벨 (%1장)").arg(count) + hint +
           QStringLiteral(" / Ctrl·Shift+클릭: 다중 선택");
}

QString selectedOnlyTooltip(int selectedCount) {
    if (selectedCount > 0)
        return QStringLiteral("선택한 %1장만 표시").arg(selectedCount);
    return QStringLiteral("선택된 사진 없음");
}

QString activeFilterTooltip(bool recursiveMode) {
    QString text = QStringLiteral("활성 필터 요약 (클릭: 모든 필터 해제) · 하위포함");
    if (recursiveMode)
        text += QStringLiteral(" ON");
    return text;
}

} // namespace ShellTexts
