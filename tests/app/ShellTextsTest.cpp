#include "app/ShellTexts.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace ShellTexts;

TEST(ShellTexts, ImportResult) {
    EXPECT_EQ(importResultMessage(false, 0, {}), QStringLiteral("가져오기 실패"));
    EXPECT_EQ(importResultMessage(true, 12, {}), QStringLiteral("매칭 성공: 12장"));
    EXPECT_EQ(importResultMessage(true, 12, {"A.jpg", "B.jpg", "C.jpg"}),
              QStringLiteral("매칭 성공: 12장\n\n미매칭: 3장\nA.jpg, B.jpg, C.jpg"));
    const QStringList eight = {"1", "2", "3", "4", "5", "6", "7", "8"};
    EXPECT_EQ(importResultMessage(true, 0, eight), QStringLiteral("매칭 성공: 0장\n\n미매칭: 8장\n1, 2, 3, 4, 5"));
}

TEST(ShellTexts, OrganizeMessage) {
    const QString head = QStringLiteral("분류 결과를 기반으로 %1개 카테고리 폴더를 만들고 파일을 이동하시겠습니까?\n\n카테고리: ");
    EXPECT_EQ(organizeMessage({}), head.arg(0));
    EXPECT_EQ(organizeMessage({"a", "b", "c", "d", "e"}), head.arg(5) + "a, b, c, d, e");
    EXPECT_EQ(organizeMessage({"a", "b", "c", "d", "e", "f"}), head.arg(6) + "a, b, c, d, e 외 1개");
    EXPECT_EQ(organizeMessage({"a", "b", "c", "d", "e", "f", "g"}), head.arg(7) + "a, b, c, d, e 외 2개");
}

TEST(ShellTexts, Confirmations) {
    EXPECT_EQ(upToDateMessage("0.1.0"), QStringLiteral("최신 버전입니다 (v0.1.0)"));
    EXPECT_EQ(removeFromListMessage(3), QStringLiteral("선택한 3장을 목록에서 제거하시겠습니까? (파일은 삭제되지 않습니다)"));
    EXPECT_EQ(trashTitle(), QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F 휴지통으로 이동"));
    EXPECT_EQ(trashMessage(1200),
              QStringLiteral("선택한 1200장의 원본 파일(JPG+RAW)을 휴지통으로 이동합니다.\n\n이 작업은 되돌릴 수 있지만, "
                             "휴지통을 비우면 복구할 수 없습니다.\n\n개발자는 파일 손실에 대해 책임지지 않습니다."));
}

TEST(ShellTexts, RangeTextUsesEnDashWithoutSpaces) {
    EXPECT_EQ(rangeText(std::nullopt, std::nullopt), QStringLiteral("파일 번호 범위..."));
    EXPECT_EQ(rangeText(1000, 1500), QStringLiteral("파일 번호 1000\u20131500"));
    EXPECT_EQ(rangeText(1000, std::nullopt), QStringLiteral("파일 번호 1000\u2013"));
    EXPECT_EQ(rangeText(std::nullopt, 1500), QStringLiteral("파일 번호 \u20131500"));
    EXPECT_EQ(rangeText(-3, 0), QStringLiteral("파일 번호 -3\u20130"));
    EXPECT_EQ(rangeCountLine(12345), QStringLiteral("현재 폴더: 전체 12345장"));
}

TEST(ShellTexts, CountsHaveNoDigitGrouping) {
    EXPECT_EQ(selectedCountText(1234), QStringLiteral("선택: 1234장"));
    EXPECT_EQ(totalCountText(10), QStringLiteral("전체: 10장"));
    EXPECT_EQ(selectionBadgeText(3), QStringLiteral("3장 선택"));
    EXPECT_EQ(progressCountText(30, 120), QStringLiteral("30/120"));
    EXPECT_EQ(loadingPercentText(0.427), QStringLiteral("42%"));
}

TEST(ShellTexts, FilterTooltips) {
    EXPECT_EQ(starTooltip(3, 12), QStringLiteral("별 3 만 표시 (12장) / Ctrl·Shift+클릭: 다중 선택"));
    EXPECT_EQ(colorLabelTooltip(1, 4), QStringLiteral("빨강 라벨 (4장) · 키: 6 / Ctrl·Shift+클릭: 다중 선택"));
    EXPECT_EQ(colorLabelTooltip(4, 0), QStringLiteral("파랑 라벨 (0장) · 키: 9 / Ctrl·Shift+클릭: 다중 선택"));
    EXPECT_EQ(colorLabelTooltip(5, 2), QStringLiteral("보라 라벨 (2장) / Ctrl·Shift+클릭: 다중 선택"));
    EXPECT_EQ(selectedOnlyTooltip(0), QStringLiteral("선택된 사진 없음"));
    EXPECT_EQ(selectedOnlyTooltip(4), QStringLiteral("선택한 4장만 표시"));
    EXPECT_EQ(activeFilterTooltip(false), QStringLiteral("활성 필터 요약 (클릭: 모든 필터 해제) · 하위포함"));
    EXPECT_EQ(activeFilterTooltip(true), QStringLiteral("활성 필터 요약 (클릭: 모든 필터 해제) · 하위포함 ON"));
}
