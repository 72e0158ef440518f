#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

// The non-destructive develop adjustments of one photo: white balance, exposure, contrast,
// levels, tone curve, regional tones, straightening and crop. A plain value; the default record
// is a photo that was never adjusted. Its JSON form is what the per-folder sidecar and the
// "develop:<path>" user default hold, so field names and order are fixed.
struct DevelopSettings {
    qint64 version = 1;
    bool wbAuto = false;
    double temperature = 0;   // -100 cooler ... +100 warmer
    double tint = 0;          // -100 greener ... +100 more magenta
    bool exposureAuto = false;
    double exposure = 0;      // EV
    double contrast = 0;      // factor 1 + 0.0025 * contrast
    double levelsBlack = 0;
    double levelsWhite = 1;
    double levelsGamma = 1;
    bool curveAuto = false;
    std::vector<QPointF> curvePoints;
    double toneHighlights = 0;
    double toneLights = 0;
    double toneDarks = 0;
    double toneShadows = 0;
    // Normalised to the upright image: (0, 0) top-left, y downwards, (0, 0, 1, 1) the full frame.
    std::optional<QRectF> cropRect;
    double cropRotation = 0;  // degrees; positive turns the picture clockwise on screen
    std::optional<QString> cropAspectLabel;
    std::optional<std::vector<QPointF>> perspectivePoints;
    bool horizonAutoApplied = false;

    // The groups of fields a partial paste copies.
    enum class ComponentMask { whiteBalance, exposure, curve, crop };
    static const std::vector<ComponentMask>& allMasks();
    // Copies the fields of `mask` from `from` into this record.
    void copyGroup(const DevelopSettings& from, ComponentMask mask);

    // No adjustment at all (version, aspect label, perspective points and the horizon flag are
    // not looked at; a NaN makes a record not default).
    bool isDefault() const;

    // Exactly five curve points built from `curvePoints` (identity for none or one point).
    std::vector<QPointF> normalizedCurvePoints() const;

    // Compact JSON with the fields in order; optionals that are none are left out. Empty when a
    // number is not finite (JSON cannot hold it).
    QByteArray toJSON() const;
    // Reads a record; nullopt when a required member is missing or of the wrong type. Unknown
    // members are ignored.
    static std::optional<DevelopSettings> fromJSON(const QByteArray& json);

    // Limits applied to records read from files other programs or people may have written.
    static constexpr double minCropSide = 0.05;
    // A record as read from outside: nullopt when a number is not finite; otherwise the crop
    // rectangle is clamped into the image with sides of at least minCropSide.
    static std::optional<DevelopSettings> sanitized(DevelopSettings record);
    // The free crop clamp: inside [0, 1] on both axes, sides at least minCropSide.
    static QRectF clampCropRect(const QRectF& rect);
};

using DevelopComponents = std::set<DevelopSettings::ComponentMask>;
