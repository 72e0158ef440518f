#pragma once

#include "model/PhotoItem.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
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
    bool clientGradient = false;  // a rainbow border just inside the edge instead of `border`
    friend bool operator==(const SelectionLook&, const SelectionLook&) = default;
};
// The space pick wins over focus for the border colour, and focus wins over selection.
SelectionLook selectionLook(bool isSelected, bool isFocused, bool isSpacePicked);

// The "useLazyVGrid" look: the tint shows focus and selection, the border the colour label,
// then a rating of 5, then focus, then selection.
// Hovering tints only a cell that is neither focused nor selected.
SelectionLook lazyLook(const PhotoItem& photo, bool isSelected, bool isFocused, bool isHovered = false);

// The alternative look's scene chip: the AI category (on purple) or the scene tag (on black),
// with the AI score in its own colour.
struct SceneChip {
    QString label;
    std::optional<int> score;
    QColor scoreColor;   // green from 80, yellow from 50, red below
    QColor background;
};
std::optional<SceneChip> lazySceneChip(const PhotoItem& photo);
// Folder cells of the alternative look: a selected folder gets a tint and a full-strength border
// (focus plays no part). The parent row draws its own highlight on its tile.
SelectionLook lazyFolderLook(bool isSelected);

// The ring inside the border that shows focus or selection when the border already carries a
// label or rating-5 colour (alternative look).
struct Ring {
    QColor color;
    double width = 0;
    friend bool operator==(const Ring&, const Ring&) = default;
};
std::optional<Ring> lazyRing(const PhotoItem& photo, bool isSelected, bool isFocused);

// The alternative look's top-left column, top to bottom (no space-pick mark in that look).
enum class MarkKind { gSelect, labelDot, comments, aiPick, client, faceGroup };
struct Mark {
    MarkKind kind;
    QString text;           // G; comment count; PICK; client name; face group number
    QColor color;           // background (label dot: the label colour)
    bool pen = false;       // client chip: the client drew on the photo
    bool uploading = false; // G-Select mark: this photo's upload runs now
    friend bool operator==(const Mark&, const Mark&) = default;
};
// `uploadingID`: the photo whose G-Select upload runs now, if any.
QList<Mark> lazyPickMarks(const PhotoItem& photo, const std::optional<QUuid>& uploadingID);
// Client chip: the client picked, commented on or drew on the photo.
bool hasClientMarks(const PhotoItem& photo);
// The develop badge: the photo's develop settings are not the neutral ones (asked of
// GridActions::hasDevelopAdjustments; unset: never).
bool showsDevelopBadge(const PhotoItem& photo);
QColor labelColor(ColorLabel label);

// "m:ss" below an hour, "h:mm:ss" from an hour on (whole seconds, truncated).
QString formatDuration(double seconds);

// The name line: the shown file's name, with or without its extension.
QString displayName(const PhotoItem& photo, bool showFileExtension);

// The alternative look's name: the whole name on one line when it fits; else broken over two;
// when two lines are not enough, the middle gives way ("…" + the end, extension included, on the
// second line). `span(from, to)` is the width of the name's characters [from, to) in the name
// font (one measurement of the whole name answers every span); `ellipsisWidth` that of "…".
struct NameLines {
    QString first;
    QString second;  // empty: one line
    friend bool operator==(const NameLines&, const NameLines&) = default;
};
NameLines twoLineName(const QString& name, double width, const std::function<double(int from, int to)>& span,
                      double ellipsisWidth);

// Sizes of the alternative look's marks and texts for thumbnail size S: each grows with S and
// keeps a floor so that small cells stay legible (points).
struct MarkSizes {
    double gLetter, gIcon;          // G-Select mark: the letter (heaviest weight) and its icon
    double commentIcon;             // the count itself uses the micro text size, bold
    double clientText, penIcon;     // client chip: icon and name, the pen
    double faceGroup;               // face-group chip: icon and number
    double sceneLabel, aiScore;     // scene chip
    double labelDot, developIcon;
    double playIcon, durationLabel;
    double star, starRow;
    static MarkSizes forSize(double S);
};

// What the alternative look shows when the visible list is empty: no open folder, or a folder
// whose entries are all filtered out.
struct EmptyState {
    QString symbol;  // "folder" or "photo.on.rectangle.angled"
    QString text;
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
};
EmptyState emptyState(bool folderOpen);

// True when two versions of one entry would draw differently (every field a cell draws).
bool drawnFieldsDiffer(const PhotoItem& a, const PhotoItem& b);

} // namespace GridCellRules
