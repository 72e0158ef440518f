#include "model/ListSettings.h"

#include <gtest/gtest.h>

namespace {

template <typename E>
void expectRoundTrip() {
    for (E value : allCases<E>()) {
        EXPECT_EQ(fromRaw<E>(rawValue(value)), value) << rawValue(value).toStdString();
        EXPECT_EQ(rawValue(value), rawValue(value).trimmed());
    }
    EXPECT_EQ(fromRaw<E>(QString()), std::nullopt);
}

}  // namespace

TEST(ListSettings, EveryRawValueConvertsBack) {
    expectRoundTrip<SortMode>();
    expectRoundTrip<LayoutMode>();
}

TEST(ListSettings, SortModeTable) {
    struct Row {
        SortMode mode;
        QString raw, icon, compact;
    };
    const Row rows[] = {
        {SortMode::dateAsc, "촬영시간 (오래된순)", "clock", "오래된순"},
        {SortMode::dateDesc, "촬영시간 (최신순)", "clock.fill", "최신순"},
        {SortMode::nameAsc, "파일명 (ㄱ→ㅎ)", "textformat.abc", "이름↑"},
        {SortMode::nameDesc, "파일명 (ㅎ→ㄱ)", "textformat.abc", "이름↓"},
        {SortMode::ratingDesc, "별점 (높은순)", "star.fill", "별점↑"},
        {SortMode::ratingAsc, "별점 (낮은순)", "star", "별점↓"},
        {SortMode::spacePickFirst, "스페이스 셀렉 우선", "checkmark.circle.fill", "셀렉 우선"},
        {SortMode::sizeDesc, "파일 크기 (큰순)", "arrow.down.doc", "크기↑"},
        {SortMode::sizeAsc, "파일 크기 (작은순)", "arrow.up.doc", "크기↓"},
        {SortMode::extensionSort, "확장자별", "doc.text", "확장자"},
        {SortMode::cameraSort, "카메라별", "camera", "카메라"},
        {SortMode::customOrder, "사용자 정렬", "hand.draw", "수동"},
    };
    ASSERT_EQ(allCases<SortMode>().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.raw.toStdString());
        EXPECT_EQ(allCases<SortMode>()[i], r.mode);
        EXPECT_EQ(rawValue(r.mode), r.raw);
        EXPECT_EQ(icon(r.mode), r.icon);
        EXPECT_EQ(compactLabel(r.mode), r.compact);
    }
    // The name labels use U+3131, U+2192 and U+314E.
    EXPECT_EQ(rawValue(SortMode::nameAsc), QString::fromUtf16(u"파일명 (\u3131\u2192\u314E)"));
    EXPECT_EQ(compactLabel(SortMode::sizeDesc), QString::fromUtf16(u"크기\u2191"));
}

TEST(ListSettings, OtherEnumerationTables) {
    const QStringList filters{"전체", "스페이스 셀렉", "AI 추천", "양호 이상", "문제 있음", "중복 베스트", "중복 제외"};
    ASSERT_EQ(allCases<QualityFilter>().size(), filters.size());
    EXPECT_EQ(allCases<QualityFilter>().first(), QualityFilter::all);
    for (int i = 0; i < filters.size(); ++i) EXPECT_EQ(rawValue(allCases<QualityFilter>()[i]), filters[i]);

    EXPECT_EQ(allCases<ViewMode>(), (QList<ViewMode>{ViewMode::grid, ViewMode::list}));
    EXPECT_EQ(rawValue(ViewMode::grid), "썸네일");
    EXPECT_EQ(rawValue(ViewMode::list), "목록");
    EXPECT_EQ(allCases<LayoutMode>(), (QList<LayoutMode>{LayoutMode::gridPreview, LayoutMode::filmstrip}));
    EXPECT_EQ(rawValue(LayoutMode::gridPreview), "그리드+미리보기");
    EXPECT_EQ(rawValue(LayoutMode::filmstrip), "필름스트립");
}

TEST(ListSettings, StoredTextsThatAreNotRawValuesAreIgnored) {
    EXPECT_EQ(fromRaw<SortMode>("촬영시간 (최신순)"), SortMode::dateDesc);
    EXPECT_EQ(fromRaw<LayoutMode>("그리드+미리보기"), LayoutMode::gridPreview);
    EXPECT_EQ(fromRaw<LayoutMode>("필름스트립"), LayoutMode::filmstrip);
    EXPECT_EQ(fromRaw<SortMode>("촬영시간(최신순)"), std::nullopt);
    EXPECT_EQ(fromRaw<SortMode>("dateDesc"), std::nullopt);
    EXPECT_EQ(fromRaw<SortMode>(" 촬영시간 (최신순)"), std::nullopt);
    EXPECT_EQ(fromRaw<LayoutMode>("그리드 + 미리보기"), std::nullopt);
    // Stored by a system that writes Hangul decomposed: the same label.
    EXPECT_EQ(fromRaw<SortMode>(QString("카메라별").normalized(QString::NormalizationForm_D)), SortMode::cameraSort);
}
