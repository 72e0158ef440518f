#pragma once

#include "model/PhotoItem.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// What a grid cell draws for an entry, worked out without a widget: badges, grade, scene text and
// the border of the selection state.
namespace GridCellRules {

struct Badge {
    QString text;
    QColor background;  // alpha included
    friend bool operator==(const Badge&, const Badge&) = default;
};

// Top right, top to bottom: the file type, then "보정" for a corrected photo (only when shown).
QList<Badge> typeBadges(const PhotoItem& photo, bool showFileTypeBadge);
// Top left, top to bottom: "G", "SP", the comment count, "PICK", the face group number.
QList<Badge> pickBadges(const PhotoItem& photo);
// Bottom left: "좋음" (70+), "보통" (40-69), "문제" (below 40); nothing without an analysis.
std::optional<Badge> gradeBadge(const PhotoItem& photo);
// Bottom right: the AI category, else the scene tag, with the AI score appended.
std::optional<Badge> sceneBadge(const PhotoItem& photo);

struct SelectionLook {
    QColor border;      // transparent when none
    int borderWidth = 0;
    QColor background;  // transparent when none
    friend bool operator==(const SelectionLook&, const SelectionLook&) = default;
};
// The space pick wins over focus for the border colour, and focus wins over selection.
SelectionLook selectionLook(bool isSelected, bool isFocused, bool isSpacePicked);

// The "useLazyVGrid" look: the tint shows focus and selection, the border the colour label,
// then a rating of 5, then focus, then selection.
SelectionLook lazyLook(const PhotoItem& photo, bool isSelected, bool isFocused);
// "m:ss" below an hour, "h:mm:ss" from an hour on (whole seconds, truncated).
QString formatDuration(double seconds);

// The name line: the shown file's name, with or without its extension.
QString displayName(const PhotoItem& photo, bool showFileExtension);

// True when two versions of one entry would draw differently (every field a cell draws).
bool drawnFieldsDiffer(const PhotoItem& a, const PhotoItem& b);

} // namespace GridCellRules
