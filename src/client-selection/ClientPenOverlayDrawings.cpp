#include "client-selection/ClientPenOverlayDrawings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace ClientPenOverlayDrawings {

namespace {

const QString kDefaultColor = QStringLiteral("#FF3B30");
constexpr double kDefaultWidth = 3.0;

QColor standardRed() { return QColor(255, 59, 48); }

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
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
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    // Every character must be a digit: a text whose digits stop early is no colour.
    if (!std::all_of(hex.cbegin(), hex.cend(), isHexDigit)) return std::nullopt;
    bool ok = false;
    const quint64 v = hex.toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    QColor c;
    if (hex.size() == 6)
        c = QColor(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    else
        c = QColor(int((v >> 24) & 0xFF), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    return c;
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

}  // namespace ClientPenOverlayDrawings
