#include "platform/ByteSize.h"

#include <algorithm>
#include <cmath>

namespace ByteSize {
namespace {

struct Unit {
    double size;
    const char* label;
    int decimals;
};

constexpr Unit kUnits[] = {{1.0, "B", 0},
                           {1024.0, "KB", 0},
                           {1024.0 * 1024, "MB", 1},
                           {1024.0 * 1024 * 1024, "GB", 1},
                           {1024.0 * 1024 * 1024 * 1024, "TB", 2}};

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The largest unit below which `bytes` still reads under 1024 as it is printed.
const Unit& unitFor(double bytes) {
    for (const Unit& unit : kUnits)
        if (rounded(bytes / unit.size, unit.decimals) < 1024.0) return unit;
    return kUnits[std::size(kUnits) - 1];
}

QString number(double bytes, const Unit& unit) { return QString::number(bytes / unit.size, 'f', unit.decimals); }

}  // namespace

QString text(qint64 bytes) {
    const double magnitude = std::abs(double(bytes));
    const Unit& unit = unitFor(magnitude);
    return (bytes < 0 ? QStringLiteral("-") : QString()) + number(magnitude, unit) + QLatin1Char(' ') +
           QLatin1String(unit.label);
}

QString textFromMegabytes(qint64 bytes) {
    const double magnitude = std::abs(double(bytes));
    const Unit& megabytes = kUnits[2];
    if (rounded(magnitude / megabytes.size, megabytes.decimals) == 0) return text(bytes);
    const Unit& unit = std::max(unitFor(magnitude), megabytes, [](const Unit& a, const Unit& b) { return a.size < b.size; });
    return (bytes < 0 ? QStringLiteral("-") : QString()) + number(magnitude, unit) + QLatin1Char(' ') +
           QLatin1String(unit.label);
}

QString speed(double bytesPerSecond) {
    if (!std::isfinite(bytesPerSecond)) bytesPerSecond = 0;
    return text(qint64(std::llround(bytesPerSecond))) + QStringLiteral("/s");
}

QString ofTotal(qint64 part, qint64 total) {
    const Unit& unit = unitFor(std::abs(double(total)));
    return number(double(part), unit) + QLatin1Char('/') + number(double(total), unit) + QLatin1Char(' ') +
           QLatin1String(unit.label);
}

}  // namespace ByteSize
