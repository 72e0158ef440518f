#pragma once

#include <QString>
#include <optional>

// Reading the bounds typed into the file-number range dialog.
namespace RangeFilter {

// Spaces and tabs trimmed from both ends, then an optional sign and decimal digits only, within
// 64-bit range. Anything else means "no bound".
std::optional<qint64> parseBound(const QString& text);

// Text a field starts with: the bound in plain decimal, or empty.
QString fieldText(std::optional<qint64> bound);

} // namespace RangeFilter
