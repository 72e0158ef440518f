#include "selection/NewerMark.h"

#include <algorithm>

namespace NewerMark {

std::optional<qint64> timeIn(std::optional<qint64> recorded, bool holds, bool differs, std::optional<qint64> savedAtMs) {
    if (recorded) return recorded;
    if (holds && differs) return savedAtMs;
    return std::nullopt;
}

bool replaces(std::optional<qint64> theirs, std::optional<qint64> ours) {
    if (!theirs) return false;
    return !ours || *theirs > *ours;
}

qint64 stampOver(std::optional<qint64> replaced, qint64 nowMs) {
    return replaced ? std::max(nowMs, *replaced + 1) : nowMs;
}

} // namespace NewerMark
