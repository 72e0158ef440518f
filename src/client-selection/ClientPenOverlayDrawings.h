#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

// The client's pen drawings as the hosted viewer returns them: a JSON array of stroke objects
// ("color", "width"/"strokeWidth", "paths" or "points", coordinates as fractions of the photo).
namespace ClientPenOverlayDrawings {

struct PenStroke {
    QColor color;
    double width = 3.0;      // as read, before the drawing's 2-point minimum
    QList<QPointF> points;   // fractions of the drawing area, y downwards
};

// Caps against hostile or runaway input; parsing runs on the main thread while a photo is shown.
inline constexpr qsizetype maxTextChars = 8 << 20;
inline constexpr qsizetype maxStrokes = 2000;
inline constexpr qsizetype maxPointsPerStroke = 20000;
inline constexpr qsizetype maxTotalPoints = 200000;
inline constexpr double maxWidth = 50.0;

// The strokes of a drawings text in drawing order; empty when the text is not a JSON array of
// objects. Objects without a usable point give no stroke.
QList<PenStroke> parse(const QString& penDrawingsJSON);

// "#RRGGBB" or "#RRGGBBAA" (the "#" optional, surrounding white space trimmed) in sRGB; nothing
// for any other text, including one whose digits stop early ("12ZZ34").
std::optional<QColor> colorFromHex(const QString& text);

}  // namespace ClientPenOverlayDrawings
