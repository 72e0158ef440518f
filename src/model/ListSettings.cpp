#include "model/ListSettings.h"

namespace {

struct SortModeInfo {
    SortMode mode;
    const char16_t* raw;
    const char* icon;
    const char16_t* compact;
};

// One row per case, in declaration order.
constexpr SortModeInfo kSortModes[] = {
    {SortMode::dateAsc, u"촬영시간 (오래된순)", "clock", u"오래된순"},
    {SortMode::dateDesc, u"촬영시간 (최신순)", "clock.fill", u"최신순"},
    {SortMode::nameAsc, u"파일명 (\u3131\u2192\u314E)", "textformat.abc", u"이름\u2191"},
    {SortMode::nameDesc, u"파일명 (\u314E\u2192\u3131)", "textformat.abc", u"이름\u2193"},
    {SortMode::ratingDesc, u"별점 (높은순)", "star.fill", u"별점\u2191"},
    {SortMode::ratingAsc, u"별점 (낮은순)", "star", u"별점\u2193"},
    {SortMode::spacePickFirst, u"스페이스 셀렉 우선", "checkmark.circle.fill", u"셀렉 우선"},
    {SortMode::sizeDesc, u"파일 크기 (큰순)", "arrow.down.doc", u"크기\u2191"},
    {SortMode::sizeAsc, u"파일 크기 (작은순)", "arrow.up.doc", u"크기\u2193"},
    {SortMode::extensionSort, u"확장자별", "doc.text", u"확장자"},
    {SortMode::cameraSort, u"카메라별", "camera", u"카메라"},
    {SortMode::customOrder, u"사용자 정렬", "hand.draw", u"수동"},
};

constexpr const char16_t* kQualityFilters[] = {
    u"전체", u"스페이스 셀렉", u"AI 추천", u"양호 이상", u"문제 있음", u"중복 베스트", u"중복 제외",
};
constexpr const char16_t* kViewModes[] = {u"썸네일", u"목록"};
constexpr const char16_t* kLayoutModes[] = {u"그리드+미리보기", u"필름스트립"};

template <typename E, size_t N>
std::optional<E> lookup(const QString& text, const char16_t* const (&raws)[N]) {
    // Canonically equivalent spellings are the same label (e.g. a decomposed Hangul text).
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    for (size_t i = 0; i < N; ++i) {
        if (nfc == QStringView(raws[i])) return static_cast<E>(i);
    }
    return std::nullopt;
}

template <typename E, size_t N>
QList<E> casesOf() {
    QList<E> cases;
    cases.reserve(N);
    for (size_t i = 0; i < N; ++i) cases.append(static_cast<E>(i));
    return cases;
}

}  // namespace

QString rawValue(SortMode mode) {
    return QString::fromUtf16(kSortModes[static_cast<size_t>(mode)].raw);
}
QString rawValue(QualityFilter filter) {
    return QString::fromUtf16(kQualityFilters[static_cast<size_t>(filter)]);
}
QString rawValue(ViewMode mode) {
    return QString::fromUtf16(kViewModes[static_cast<size_t>(mode)]);
}
QString rawValue(LayoutMode mode) {
    return QString::fromUtf16(kLayoutModes[static_cast<size_t>(mode)]);
}

QString icon(SortMode mode) {
    return QString::fromLatin1(kSortModes[static_cast<size_t>(mode)].icon);
}
QString compactLabel(SortMode mode) {
    return QString::fromUtf16(kSortModes[static_cast<size_t>(mode)].compact);
}

template <>
std::optional<SortMode> fromRaw<SortMode>(const QString& text) {
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    for (const auto& info : kSortModes) {
        if (nfc == QStringView(info.raw)) return info.mode;
    }
    return std::nullopt;
}
template <>
std::optional<LayoutMode> fromRaw<LayoutMode>(const QString& text) {
    return lookup<LayoutMode>(text, kLayoutModes);
}

template <>
const QList<SortMode>& allCases<SortMode>() {
    static const QList<SortMode> cases = casesOf<SortMode, std::size(kSortModes)>();
    return cases;
}
template <>
const QList<QualityFilter>& allCases<QualityFilter>() {
    static const QList<QualityFilter> cases = casesOf<QualityFilter, std::size(kQualityFilters)>();
    return cases;
}
template <>
const QList<ViewMode>& allCases<ViewMode>() {
    static const QList<ViewMode> cases = casesOf<ViewMode, std::size(kViewModes)>();
    return cases;
}
template <>
const QList<LayoutMode>& allCases<LayoutMode>() {
    static const QList<LayoutMode> cases = casesOf<LayoutMode, std::size(kLayoutModes)>();
    return cases;
}
