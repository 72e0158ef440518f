#pragma once

#include "model/ColorLabel.h"
#include "model/PhotoItem.h"

#include <QColor>
#include <QSizeF>
#include <QString>

#include <optional>

// How a filmstrip cell looks, free of widgets: its sizes, the marks of label, rating, focus,
// selection and hover, its badges and its name line.
namespace FilmstripCellLook {

constexpr double padding = 6;       // around the cell's stack on every side
constexpr double rowSpacing = 2;    // between box, name and stars
constexpr double nameFontSize = 12;
constexpr double nameLineHeight = 15;
constexpr double starSize = 7;
constexpr double ringInset = 4;

// The thumbnail box (w x b) for the height a cell is given: b = max(h - 44, 40), w = b * 1.3.
QSizeF boxSize(double cellHeight);
// The whole cell with its padding, box, name line and stars.
QSizeF cellSize(double cellHeight);

struct State {
    int rating = 0;
    ColorLabel colorLabel = ColorLabel::none;
    bool isSelected = false;
    bool isFocused = false;
    bool isHovered = false;
};

struct Stroke {
    QColor color;
    double width = 0;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// The standard colour of a label; transparent for none.
QColor labelColor(ColorLabel label);
// Tint behind the cell: focus, then selection, then hover; transparent otherwise.
QColor background(const State& s);
// Outer border: the label, else the rating's gold, else focus or selection; width 0 when none.
Stroke border(const State& s);
// The ring inside a label or rating border that still shows focus or selection.
std::optional<Stroke> ring(const State& s);

enum class BoxKind { thumbnail, folder, parentFolder };
BoxKind boxKind(const PhotoItem& p);
// The file whose thumbnail and name the cell shows (the RAW of a pair).
QString shownFile(const PhotoItem& p);
QString name(const PhotoItem& p);
// The RAW file's extension in capitals when the entry has a RAW file; empty otherwise.
QString rawBadgeText(const PhotoItem& p);

} // namespace FilmstripCellLook
