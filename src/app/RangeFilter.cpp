#include "app/RangeFilter.h"

#include "store/TextCompare.h"

#include <limits>

namespace RangeFilter {

std::optional<qint64> parseBound(const QString& typed) {
    // Every space separator (a Korean input method types U+3000) and tabs; line breaks stay and refuse.
    const QString text = TextCompare::trimmedSpaces(typed);
    qsizetype begin = 0;
    const qsizetype end = text.size();
    if (begin == end)
        return std::nullopt;
    bool negative = false;
    if (text.at(begin) == QLatin1Char('+') || text.at(begin) == QLatin1Char('-')) {
        negative = text.at(begin) == QLatin1Char('-');
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    // Accumulate as a negative number so that the lowest 64-bit value is readable too.
    qint64 value = 0;
    const qint64 lowest = std::numeric_limits<qint64>::min();
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

QString fieldText(std::optional<qint64> bound) {
    return bound ? QString::number(*bound) : QString();
}

} // namespace RangeFilter
