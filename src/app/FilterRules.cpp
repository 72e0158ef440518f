#include "app/FilterRules.h"

namespace FilterRules {

QSet<int> litStars(const QSet<int>& ratingFilters) {
    if (ratingFilters.size() > 1)
        return ratingFilters;
    const int s = ratingFilters.isEmpty() ? 0 : *ratingFilters.begin();
    QSet<int> lit;
    for (int v = 1; v <= s && v <= 5; ++v)
        lit.insert(v);
    return lit;
}

QSet<int> pressValue(const QSet<int>& drawn, const QSet<int>& current, int value, bool addModifier) {
    const bool isOn = drawn.contains(value);
    if (addModifier) {
        QSet<int> next = current;
        if (isOn)
            next.remove(value);
        else
            next.insert(value);
        return next;
    }
    if (drawn.size() == 1 && isOn)
        return {};
    return {value};
}

bool activeFilterBadgeVisible(bool hasRatingFilters, bool hasLabelFilters, bool showOnlySelected,
                              bool visualSearchActive) {
    return hasRatingFilters || hasLabelFilters || showOnlySelected || visualSearchActive;
}

int qualityBand(int score) {
    if (score >= 70)
        return 2;
    if (score >= 40)
        return 1;
    return 0;
}

SelectionCounts countRatings(const QList<int>& ratings) {
    SelectionCounts c;
    c.total = int(ratings.size());
    for (int r : ratings) {
        if (r == 0)
            ++c.unrated;
        else if (r >= 1 && r <= 5)
            ++c.perStar[r];
    }
    return c;
}

int currentPosition(int foundIndex) {
    return foundIndex < 0 ? 0 : foundIndex;
}

} // namespace FilterRules
