#include "adjustments/DevelopSettings.h"

#include "adjustments/DevelopSettingsJson.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using Json = DevelopSettingsJson::Json;

bool isFinite(double v) { return std::isfinite(v); }

bool allFinite(const std::vector<QPointF>& points) {
    return std::all_of(points.begin(), points.end(), [](const QPointF& p) { return isFinite(p.x()) && isFinite(p.y()); });
}

Json pointJSON(const QPointF& p) { return Json::array({p.x(), p.y()}); }

std::optional<QPointF> pointFrom(const Json& j) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return std::nullopt;
    return QPointF(j[0].get<double>(), j[1].get<double>());
}

std::optional<std::vector<QPointF>> pointsFrom(const Json& j) {
    if (!j.is_array()) return std::nullopt;
    std::vector<QPointF> points;
    points.reserve(j.size());
    for (const Json& e : j) {
        const auto p = pointFrom(e);
        if (!p) return std::nullopt;
        points.push_back(*p);
    }
    return points;
}

template <typename T>
bool readNumber(const Json& o, const char* key, T& out) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return false;
    out = it->get<T>();
    return true;
}

bool readBool(const Json& o, const char* key, bool& out) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

// Optional members: absent or null is none; any other wrong type makes the record unreadable.
const Json* optionalMember(const Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}

QPointF lerp(const QPointF& a, const QPointF& b, double f) { return a + (b - a) * f; }

}  // namespace

// ---- component groups ----------------------------------------------------------------------------

const std::vector<DevelopSettings::ComponentMask>& DevelopSettings::allMasks() {
    static const std::vector<ComponentMask> all{ComponentMask::whiteBalance, ComponentMask::exposure,
                                                ComponentMask::curve, ComponentMask::crop};
    return all;
}

void DevelopSettings::copyGroup(const DevelopSettings& from, ComponentMask mask) {
    switch (mask) {
    case ComponentMask::whiteBalance:
        wbAuto = from.wbAuto;
        temperature = from.temperature;
        tint = from.tint;
        return;
    case ComponentMask::exposure:
        exposureAuto = from.exposureAuto;
        exposure = from.exposure;
        contrast = from.contrast;
        levelsBlack = from.levelsBlack;
        levelsWhite = from.levelsWhite;
        levelsGamma = from.levelsGamma;
        return;
    case ComponentMask::curve:
        curveAuto = from.curveAuto;
        curvePoints = from.curvePoints;
        toneHighlights = from.toneHighlights;
        toneLights = from.toneLights;
        toneDarks = from.toneDarks;
        toneShadows = from.toneShadows;
        return;
    case ComponentMask::crop:
        cropRect = from.cropRect;
        cropRotation = from.cropRotation;
        cropAspectLabel = from.cropAspectLabel;
        return;
    }
}

// ---- queries -------------------------------------------------------------------------------------

bool DevelopSettings::isDefault() const {
    // == is false for NaN, so a NaN anywhere keeps the record from being default.
    return !wbAuto && temperature == 0 && tint == 0 && !exposureAuto && exposure == 0 && contrast == 0 &&
           levelsBlack == 0 && levelsWhite == 1 && levelsGamma == 1 && !curveAuto && curvePoints.empty() &&
           toneHighlights == 0 && toneLights == 0 && toneDarks == 0 && toneShadows == 0 && !cropRect &&
           cropRotation == 0;
}

std::vector<QPointF> DevelopSettings::normalizedCurvePoints() const {
    static const std::vector<QPointF> identity{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
    const std::size_t n = curvePoints.size();
    // A single point has no shape of its own: it reads as no curve.
    if (n <= 1) return identity;
    std::vector<QPointF> p = curvePoints;
    std::stable_sort(p.begin(), p.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    if (n == 5) return p;
    if (n > 5) {
        std::vector<QPointF> out;
        for (int i = 0; i < 5; ++i) {
            const double t = i * 0.25 * double(n - 1);
            const std::size_t k = std::size_t(std::floor(t));
            const std::size_t k2 = std::min(k + 1, n - 1);
            out.push_back(lerp(p[k], p[k2], t - double(k)));
        }
        return out;
    }
    while (p.size() < 5) {
        std::size_t best = 0;
        double gap = p[1].x() - p[0].x();
        for (std::size_t i = 1; i + 1 < p.size(); ++i) {
            const double g = p[i + 1].x() - p[i].x();
            if (g > gap) {
                gap = g;
                best = i;
            }
        }
        p.insert(p.begin() + std::ptrdiff_t(best + 1), lerp(p[best], p[best + 1], 0.5));
    }
    return p;
}

// ---- outside records -----------------------------------------------------------------------------

QRectF DevelopSettings::clampCropRect(const QRectF& rect) {
    QRectF r = rect.normalized();
    const double x = std::clamp(r.x(), 0.0, 1.0);
    const double y = std::clamp(r.y(), 0.0, 1.0);
    const double w = std::max(std::min(r.width(), 1.0 - x), minCropSide);
    const double h = std::max(std::min(r.height(), 1.0 - y), minCropSide);
    // The minimum size wins over the origin, so the rectangle never leaves the image.
    return QRectF(std::min(x, 1.0 - w), std::min(y, 1.0 - h), w, h);
}

std::optional<DevelopSettings> DevelopSettings::sanitized(DevelopSettings s) {
    for (const double v : {s.temperature, s.tint, s.exposure, s.contrast, s.levelsBlack, s.levelsWhite, s.levelsGamma,
                           s.toneHighlights, s.toneLights, s.toneDarks, s.toneShadows, s.cropRotation})
        if (!isFinite(v)) return std::nullopt;
    // Any number of points reads (a longer curve is resampled when rendered); the sidecar's own
    // size cap bounds them.
    if (!allFinite(s.curvePoints) || (s.perspectivePoints && !allFinite(*s.perspectivePoints))) return std::nullopt;
    if (s.cropRect) {
        const QRectF& r = *s.cropRect;
        if (!isFinite(r.x()) || !isFinite(r.y()) || !isFinite(r.width()) || !isFinite(r.height())) return std::nullopt;
        s.cropRect = clampCropRect(r);
    }
    return s;
}

// ---- JSON ----------------------------------------------------------------------------------------

namespace DevelopSettingsJson {

std::optional<Json> toObject(const DevelopSettings& s) {
    for (const double v : {s.temperature, s.tint, s.exposure, s.contrast, s.levelsBlack, s.levelsWhite, s.levelsGamma,
                           s.toneHighlights, s.toneLights, s.toneDarks, s.toneShadows, s.cropRotation})
        if (!isFinite(v)) return std::nullopt;
    if (!allFinite(s.curvePoints) || (s.perspectivePoints && !allFinite(*s.perspectivePoints))) return std::nullopt;
    if (s.cropRect && (!isFinite(s.cropRect->x()) || !isFinite(s.cropRect->y()) || !isFinite(s.cropRect->width()) ||
                       !isFinite(s.cropRect->height())))
        return std::nullopt;

    Json o = Json::object();
    o["version"] = s.version;
    o["wbAuto"] = s.wbAuto;
    o["temperature"] = s.temperature;
    o["tint"] = s.tint;
    o["exposureAuto"] = s.exposureAuto;
    o["exposure"] = s.exposure;
    o["contrast"] = s.contrast;
    o["levelsBlack"] = s.levelsBlack;
    o["levelsWhite"] = s.levelsWhite;
    o["levelsGamma"] = s.levelsGamma;
    o["curveAuto"] = s.curveAuto;
    Json curve = Json::array();
    for (const QPointF& p : s.curvePoints) curve.push_back(pointJSON(p));
    o["curvePoints"] = std::move(curve);
    o["toneHighlights"] = s.toneHighlights;
    o["toneLights"] = s.toneLights;
    o["toneDarks"] = s.toneDarks;
    o["toneShadows"] = s.toneShadows;
    if (s.cropRect)
        o["cropRect"] = Json::array({Json::array({s.cropRect->x(), s.cropRect->y()}),
                                     Json::array({s.cropRect->width(), s.cropRect->height()})});
    o["cropRotation"] = s.cropRotation;
    if (s.cropAspectLabel) o["cropAspectLabel"] = s.cropAspectLabel->toStdString();
    if (s.perspectivePoints) {
        Json points = Json::array();
        for (const QPointF& p : *s.perspectivePoints) points.push_back(pointJSON(p));
        o["perspectivePoints"] = std::move(points);
    }
    o["horizonAutoApplied"] = s.horizonAutoApplied;
    return o;
}

std::optional<DevelopSettings> fromObject(const Json& o) {
    if (!o.is_object()) return std::nullopt;
    DevelopSettings s;
    const auto version = o.find("version");
    if (version == o.end() || !version->is_number_integer()) return std::nullopt;
    s.version = version->is_number_unsigned() ? qint64(version->get<quint64>()) : version->get<qint64>();
    if (!readBool(o, "wbAuto", s.wbAuto) || !readNumber(o, "temperature", s.temperature) ||
        !readNumber(o, "tint", s.tint) || !readBool(o, "exposureAuto", s.exposureAuto) ||
        !readNumber(o, "exposure", s.exposure) || !readNumber(o, "contrast", s.contrast) ||
        !readNumber(o, "levelsBlack", s.levelsBlack) || !readNumber(o, "levelsWhite", s.levelsWhite) ||
        !readNumber(o, "levelsGamma", s.levelsGamma) || !readBool(o, "curveAuto", s.curveAuto) ||
        !readNumber(o, "toneHighlights", s.toneHighlights) || !readNumber(o, "toneLights", s.toneLights) ||
        !readNumber(o, "toneDarks", s.toneDarks) || !readNumber(o, "toneShadows", s.toneShadows) ||
        !readNumber(o, "cropRotation", s.cropRotation) || !readBool(o, "horizonAutoApplied", s.horizonAutoApplied))
        return std::nullopt;
    const auto curve = o.find("curvePoints");
    if (curve == o.end()) return std::nullopt;
    const auto points = pointsFrom(*curve);
    if (!points) return std::nullopt;
    s.curvePoints = *points;
    if (const Json* crop = optionalMember(o, "cropRect")) {
        if (!crop->is_array() || crop->size() != 2) return std::nullopt;
        const auto origin = pointFrom((*crop)[0]);
        const auto size = pointFrom((*crop)[1]);
        if (!origin || !size) return std::nullopt;
        s.cropRect = QRectF(origin->x(), origin->y(), size->x(), size->y());
    }
    if (const Json* label = optionalMember(o, "cropAspectLabel")) {
        if (!label->is_string()) return std::nullopt;
        s.cropAspectLabel = QString::fromStdString(label->get<std::string>());
    }
    if (const Json* perspective = optionalMember(o, "perspectivePoints")) {
        const auto p = pointsFrom(*perspective);
        if (!p) return std::nullopt;
        s.perspectivePoints = *p;
    }
    return s;
}

}  // namespace DevelopSettingsJson

QByteArray DevelopSettings::toJSON() const {
    const auto o = DevelopSettingsJson::toObject(*this);
    if (!o) return {};
    return QByteArray::fromStdString(o->dump());
}

std::optional<DevelopSettings> DevelopSettings::fromJSON(const QByteArray& json) {
    const Json o = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (o.is_discarded()) return std::nullopt;
    return DevelopSettingsJson::fromObject(o);
}
