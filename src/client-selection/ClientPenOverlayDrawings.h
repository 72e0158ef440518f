#pragma once

#include "selection/KorvanelFileService.h"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSizeF>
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
inline constexpr qsizetype maxTextChars = KorvanelFileService::maxPenDrawingChars;
inline constexpr qsizetype maxStrokes = 2000;
inline constexpr qsizetype maxPointsPerStroke = 20000;
inline constexpr qsizetype maxTotalPoints = 200000;
inline constexpr double maxWidth = 50.0;
inline constexpr double minDrawnWidth = 2.0;  // thinner strokes are drawn this wide

// The strokes of a drawings text in drawing order; empty when the text is not a JSON array of
// objects. Objects without a usable point give no stroke.
QList<PenStroke> parse(const QString& penDrawingsJSON);

// "#RRGGBB" or "#RRGGBBAA" (the "#" optional, surrounding white space trimmed) in sRGB, read as a
// hexadecimal scanner reads the 6 or 8 characters: leading white space skipped, an optional "0x",
// digits up to the first other character ("12ZZ34" is 0x12). Nothing for another length or when
// no digit is read.
std::optional<QColor> colorFromHex(const QString& text);

// What drawing costs is bounded whatever the file holds: anyone who can write to the shared
// feedback folder can hand us a drawing. Points closer to the line through their neighbours than
// a quarter of a screen pixel add nothing and are dropped; after that at most this many
// segments and this much line (in frame perimeters, fewer on a finer screen) are drawn, in
// drawing order.
inline constexpr qsizetype maxDrawnSegments = 10000;
inline constexpr double maxDrawnPerimeters = 50.0;

// One stroke as it is put on screen: its segments in the frame's coordinates.
struct DrawnStroke {
    QColor color;
    double width = minDrawnWidth;
    QList<QLineF> segments;
};

// The strokes for a frame of `frame` points on a screen of `devicePixelRatio`: scaled to the
// frame, simplified to the screen's resolution and cut to the bounds above. Strokes with fewer
// than two points give nothing. Any thread.
QList<DrawnStroke> prepare(const QList<PenStroke>& strokes, QSizeF frame, qreal devicePixelRatio);

}  // namespace ClientPenOverlayDrawings
