#include "browser/FilmstripLayout.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace FilmstripLayout {

double cellHeight(double h) { return h - 20; }
double cellWidth(double h) { return (h - 20 - 44) * 1.3 + 4; }

int visibleSlots(double width, double cw) {
    int visible = cw > 0 ? int(width / cw) : 3;
    if (visible < 3) return 3;
    if (visible % 2 == 0) --visible;
    return visible;
}

int windowStart(int centre, int visible, int count) {
    const int start = centre - visible / 2;
    if (start < 0) return 0;
    return std::min(start, std::max(count - visible, 0));
}

QStringList folderDropCandidates(const QStringList& files, const QString& folder) {
    const QString target = QDir::cleanPath(folder);
    QStringList out;
    for (const QString& f : files) {
        const QString path = QDir::cleanPath(f);
        if (path.isEmpty() || path == target || target.startsWith(path + QLatin1Char('/'))) continue;
        out.append(f);
    }
    return out;
}

int WheelAccumulator::feed(double dx, double dy, bool precise) {
    double d = std::abs(dy) < std::abs(dx) ? dx : -dy;
    if (std::max(std::abs(dx), std::abs(dy)) <= 0.01) return 0;
    const double step = precise ? 80 : 1;
    if (!precise) d = d > 0 ? 1 : -1;
    accum_ += d;
    const int steps = int(accum_ / step);
    if (steps == 0) return 0;
    accum_ -= step * steps;
    return steps;
}

} // namespace FilmstripLayout
