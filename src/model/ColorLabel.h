#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The colour label a user gives a photo. The raw values are the Korean colour names; selection
// files and the exchange file store labels under exactly these texts.
enum class ColorLabel {
    none,
    red,
    yellow,
    green,
    blue,
    purple,
};

// Raw value of a case, e.g. "빨강" for red.
QString rawValue(ColorLabel label);

// The case whose raw value equals `text` exactly (no trimming or case folding); nothing otherwise.
template <typename E> std::optional<E> fromRaw(const QString& text);
template <> std::optional<ColorLabel> fromRaw<ColorLabel>(const QString& text);

// Every case, in declaration order.
template <typename E> const QList<E>& allCases();
template <> const QList<ColorLabel>& allCases<ColorLabel>();

inline size_t qHash(ColorLabel label, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(label), seed);
}
