#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The ways the photo list can be shown. Raw values are the Korean menu labels; the raw values of
// the sort order and the layout are also what the settings store ("savedSortMode", "layoutMode").

enum class SortMode {
    dateAsc,
    dateDesc,
    nameAsc,
    nameDesc,
    ratingDesc,
    ratingAsc,
    spacePickFirst,
    sizeDesc,
    sizeAsc,
    extensionSort,
    cameraSort,
    customOrder,
};

enum class QualityFilter {
    all,
    spacePick,
    aiPick,
    goodOnly,
    issuesOnly,
    bestOfDuplicates,
    noDuplicates,
};

enum class ViewMode {
    grid,
    list,
};

enum class LayoutMode {
    gridPreview,
    filmstrip,
};

QString rawValue(SortMode mode);
QString rawValue(QualityFilter filter);
QString rawValue(ViewMode mode);
QString rawValue(LayoutMode mode);

// Symbol name of the sort order's icon (e.g. "clock") and its short toolbar label.
QString icon(SortMode mode);
QString compactLabel(SortMode mode);

// The case whose raw value equals `text` as a whole (no trimming, no case folding; texts that
// differ only in Unicode normalisation are equal); nothing for any other text.
template <typename E> std::optional<E> fromRaw(const QString& text);
template <> std::optional<SortMode> fromRaw<SortMode>(const QString& text);
template <> std::optional<LayoutMode> fromRaw<LayoutMode>(const QString& text);

// Every case in declaration order (the order of every menu built from it).
template <typename E> const QList<E>& allCases();
template <> const QList<SortMode>& allCases<SortMode>();
template <> const QList<QualityFilter>& allCases<QualityFilter>();
template <> const QList<ViewMode>& allCases<ViewMode>();
template <> const QList<LayoutMode>& allCases<LayoutMode>();

inline size_t qHash(SortMode v, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(v), seed); }
inline size_t qHash(QualityFilter v, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(v), seed); }
inline size_t qHash(ViewMode v, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(v), seed); }
inline size_t qHash(LayoutMode v, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(v), seed); }
