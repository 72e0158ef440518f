#include "client-selection/ClientPenOverlayDrawings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace ClientPenOverlayDrawings {

namespace {

const QString kDefaultColor = QStringLiteral("#FF3B30");
constexpr double kDefaultWidth = 3.0;

QColor standardRed() { return QColor(255, 59, 48); }

// The value of one hexadecimal digit, -1 for any other character.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// "points": pairs of numbers; one element that is not an array of numbers spoils the whole list.
QList<QPointF> pointsFromPairs(const QJsonArray& pairs) {
    QList<QPointF> out;
    for (const QJsonValue& v : pairs) {
        if (!v.isArray()) return {};
        const QJsonArray pair = v.toArray();
        for (const QJsonValue& n : pair)
            if (!n.isDouble()) return {};
        if (pair.size() >= 2) out.append(QPointF(pair.at(0).toDouble(), pair.at(1).toDouble()));
    }
    return out;
}

// "paths": {x, y} objects or [x, y, ...] arrays; anything else is skipped on its own.
QList<QPointF> pointsFromPaths(const QJsonArray& paths) {
    QList<QPointF> out;
    for (const QJsonValue& v : paths) {
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            if (o.value(QLatin1String("x")).isDouble() && o.value(QLatin1String("y")).isDouble())
                out.append(QPointF(o.value(QLatin1String("x")).toDouble(), o.value(QLatin1String("y")).toDouble()));
        } else if (v.isArray()) {
            const QJsonArray a = v.toArray();
            if (a.size() >= 2 && a.at(0).isDouble() && a.at(1).isDouble())
                out.append(QPointF(a.at(0).toDouble(), a.at(1).toDouble()));
        }
    }
    return out;
}

}  // namespace

std::optional<QColor> colorFromHex(const QString& text) {
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#'))) hex.remove(0, 1);
    // The length is counted in characters as a reader sees them, not in UTF-16 units.
    qsizetype characters = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, hex);
    while (graphemes.toNextBoundary() != -1) ++characters;
    if (characters != 6 && characters != 8) return std::nullopt;
    // The viewer's colours are read the way a hexadecimal scanner reads them: white space first,
    // an optional "0x", then digits up to the first character that is none.
    qsizetype i = 0;
    while (i < hex.size() && hex.at(i).isSpace()) ++i;
    bool anyDigit = false;
    if (hex.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        anyDigit = true;  // the "0" alone is read when no digit follows the "x"
        i += 2;
    }
    quint64 v = 0;
    for (; i < hex.size() && hexValue(hex.at(i)) >= 0; ++i) {
        v = (v << 4) | quint64(hexValue(hex.at(i)));
        anyDigit = true;
    }
    if (!anyDigit) return std::nullopt;
    if (characters == 6) return QColor(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    return QColor(int((v >> 24) & 0xFF), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
}

QList<PenStroke> parse(const QString& penDrawingsJSON) {
    if (penDrawingsJSON.size() > maxTextChars) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(penDrawingsJSON.toUtf8());
    if (!doc.isArray()) return {};
    const QJsonArray strokes = doc.array();
    for (const QJsonValue& v : strokes)
        if (!v.isObject()) return {};

    QList<PenStroke> out;
    qsizetype totalPoints = 0;
    for (const QJsonValue& v : strokes) {
        if (out.size() >= maxStrokes || totalPoints >= maxTotalPoints) break;
        const QJsonObject o = v.toObject();
        const QJsonValue color = o.value(QLatin1String("color"));
        const QString colorText = color.isString() ? color.toString() : kDefaultColor;

        double width = kDefaultWidth;
        if (o.value(QLatin1String("width")).isDouble())
            width = o.value(QLatin1String("width")).toDouble();
        else if (o.value(QLatin1String("strokeWidth")).isDouble())
            width = o.value(QLatin1String("strokeWidth")).toDouble();
        width = std::min(width, maxWidth);

        QList<QPointF> points;
        const QJsonValue paths = o.value(QLatin1String("paths"));
        const QJsonValue pairs = o.value(QLatin1String("points"));
        if (paths.isArray())
            points = pointsFromPaths(paths.toArray());
        else if (pairs.isArray())
            points = pointsFromPairs(pairs.toArray());
        if (points.isEmpty()) continue;
        const qsizetype room = std::min(maxPointsPerStroke, maxTotalPoints - totalPoints);
        if (points.size() > room) points.resize(room);
        totalPoints += points.size();

        out.append(PenStroke{colorFromHex(colorText).value_or(standardRed()), width, std::move(points)});
    }
    return out;
}

namespace {

// Distance of `p` from the line through `a` and `b` (from `a` when they coincide).
double offLine(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length < 1e-9) return std::hypot(p.x() - a.x(), p.y() - a.y());
    return std::abs(d.x() * (a.y() - p.y()) - d.y() * (a.x() - p.x())) / length;
}

// Finite and not absurdly far out: what lies far beyond the frame is drawn at its edge region.
QPointF framed(QPointF fraction, QSizeF frame) {
    const auto clampFraction = [](double v) { return std::isfinite(v) ? std::clamp(v, -4.0, 5.0) : 0.0; };
    return QPointF(clampFraction(fraction.x()) * frame.width(), clampFraction(fraction.y()) * frame.height());
}

}  // namespace

QList<DrawnStroke> prepare(const QList<PenStroke>& strokes, QSizeF frame, qreal devicePixelRatio) {
    QList<DrawnStroke> out;
    if (frame.isEmpty()) return out;
    const double dpr = std::max<qreal>(devicePixelRatio, 1.0);
    const double tolerance = 0.25 / dpr;
    // Drawing costs by the screen pixel: a finer screen takes less line of a huge drawing.
    double lengthLeft = maxDrawnPerimeters * 2.0 * (frame.width() + frame.height()) / dpr;
    qsizetype segmentsLeft = maxDrawnSegments;
    for (const PenStroke& stroke : strokes) {
        if (segmentsLeft <= 0 || lengthLeft <= 0) break;
        if (stroke.points.size() < 2) continue;
        // One pass: a point stays when the line from the last kept point to the next one would
        // pass it by more than the tolerance.
        QList<QPointF> kept{framed(stroke.points.first(), frame)};
        for (qsizetype i = 1; i < stroke.points.size(); ++i) {
            const QPointF p = framed(stroke.points.at(i), frame);
            const bool last = i + 1 == stroke.points.size();
            if (!last) {
                const QPointF next = framed(stroke.points.at(i + 1), frame);
                if (offLine(p, kept.last(), next) <= tolerance) continue;
            }
            if (std::hypot(p.x() - kept.last().x(), p.y() - kept.last().y()) <= tolerance && !last) continue;
            kept.append(p);
        }
        DrawnStroke drawn{stroke.color, std::max(stroke.width, minDrawnWidth), {}};
        for (qsizetype i = 1; i < kept.size() && segmentsLeft > 0 && lengthLeft > 0; ++i) {
            const QLineF segment(kept.at(i - 1), kept.at(i));
            drawn.segments.append(segment);
            --segmentsLeft;
            lengthLeft -= segment.length();
        }
        out.append(std::move(drawn));
    }
    return out;
}

}  // namespace ClientPenOverlayDrawings
