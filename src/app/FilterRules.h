#pragma once

#include <QList>
#include <QSet>

// Press rules of the star and colour-label filter strips.
namespace FilterRules {

// Stars lit for a star filter: with several values exactly those; with one value s the stars 1..s.
QSet<int> litStars(const QSet<int>& ratingFilters);

// New filter set after a press on `value`. `drawn` is the set when the strip was drawn, `current`
// the store's set at the press; the modifier branch (Ctrl or Shift) toggles within the current set.
QSet<int> pressValue(const QSet<int>& drawn, const QSet<int>& current, int value, bool addModifier);

// Active-filter badge present at all.
bool activeFilterBadgeVisible(bool hasRatingFilters, bool hasLabelFilters, bool showOnlySelected,
                              bool visualSearchActive);

// Colour of the fullscreen quality dot: 2 green (>= 70), 1 orange (40..69), 0 red (< 40).
int qualityBand(int score);

// Counts of the selection badge over the ratings of the counted photos.
struct SelectionCounts {
    int total = 0;
    int perStar[6] = {0, 0, 0, 0, 0, 0}; // index 1..5
    int unrated = 0;
};
SelectionCounts countRatings(const QList<int>& ratings);

// Position of the focused photo in a visible list for the fullscreen filmstrip (0 when absent).
int currentPosition(int foundIndex);

} // namespace FilterRules
